// The real-world set: PDFs that Debian packages ship, made by many programs. Each entry is
// [name, package, path inside the package, pages kept]; the maker (Producer / Creator) is
// read from the file when it is fetched. Pages are cut so that a whole run stays short.
// Left out on purpose, to judge the converter by later: the R manuals; the documentation of
// LaTeX base and recommended and of TeX Live's cyrillic, publishers', science and humanities
// packages; Debian's own manuals; lilypond, octave and gnuplot documentation; and the
// exiftool, bzip2, valgrind and groff example PDFs.
const T = 'usr/share/doc/texlive-doc/';

export const PAGES = '1-8';

export const SET = [
  // pdfTeX: texinfo, LaTeX, DocBook through dblatex, Sphinx, Beamer, ConTeXt
  ['why3-manual', 'why3-doc-pdf', 'usr/share/doc/why3-doc-pdf/manual.pdf', '9-16'],
  ['asymptote-manual', 'asymptote-doc', 'usr/share/doc/asymptote/asymptote.pdf', '5-12'],
  ['asymptote-refcard', 'asymptote-doc', 'usr/share/doc/asymptote/asyRefCard.pdf'],
  ['ne-manual', 'ne-doc', 'usr/share/doc/ne-doc/ne.pdf.gz', '7-14'],
  ['shishi-manual', 'shishi-doc', 'usr/share/doc/shishi/shishi.pdf', '9-16'],
  ['gri-manual', 'gri-pdf-doc', 'usr/share/doc/gri/gri.pdf.gz', '13-20'],
  ['pyx-faq', 'python3-pyx-doc', 'usr/share/doc/python3-pyx/pyxfaq.pdf'],
  ['pyxplot-manual', 'pyxplot-doc', 'usr/share/doc/pyxplot/pyxplot.pdf', '21-28'],
  ['muttprint-de', 'muttprint-manual', 'usr/share/doc/muttprint/manual/manual-de.pdf.gz'],
  ['muttprint-sl', 'muttprint-manual', 'usr/share/doc/muttprint/manual/manual-sl.pdf.gz'],
  ['ubuntu-packaging', 'ubuntu-packaging-guide-pdf', 'usr/share/doc/ubuntu-packaging-guide-pdf/ubuntu-packaging-guide.pdf.gz', '5-12'],
  ['amc-latex', 'auto-multiple-choice-doc-pdf', 'usr/share/doc/auto-multiple-choice/latex/automultiplechoice.pdf'],
  ['docbook-xsl-reference', 'docbook-xsl-doc-pdf', 'usr/share/doc/docbook-xsl-doc-pdf/doc/reference.pdf.gz', '3-10'],
  ['openafs-quickstart', 'openafs-doc', 'usr/share/doc/openafs-doc/auqbg000.pdf.gz', '9-16'],
  ['expeyes-progman', 'expeyes-doc-en', 'usr/share/expeyes/doc/en-eyesj-progman.pdf'],
  ['sketch-manual', 'sketch-doc', 'usr/share/doc/sketch-doc/sketch.pdf.gz', '3-10'],
  ['freefem-manual', 'freefem-doc', 'usr/share/doc/freefem-doc/freefem.pdf', '3-10'],
  ['camlidl-manual', 'camlidl-doc', 'usr/share/doc/camlidl/camlidl-1.04.doc.pdf'],
  ['graphviz-dotguide', 'graphviz-doc', 'usr/share/doc/graphviz/pdf/dotguide.pdf.gz'],
  ['chessboard-beamer', 'texlive-games', `${T}latex/chessboard/chessboard_and_beamer.pdf`],
  ['mplib-api', 'texlive-metapost-doc', `${T}metapost/base/mplibapi.pdf`],
  ['tipa-manual', 'tipa-doc', 'usr/share/doc/tipa/tipaman.pdf', '9-16'],
  ['arabi-guide', 'texlive-lang-arabic', `${T}latex/arabi/user_guide.pdf`, '5-12'],
  ['babel-occitan', 'texlive-lang-european', `${T}generic/babel-occitan/occitan.pdf`],
  ['babel-latvian', 'texlive-lang-european', `${T}generic/babel-latvian/latvian.pdf`],
  ['polski', 'texlive-lang-polish', `${T}latex/polski/polski.pdf`],
  ['texlive-cz', 'texlive-lang-czechslovak', `${T}texlive/texlive-cz/texlive-cz.pdf`, '3-10'],
  ['vntex', 'texlive-lang-other', `${T}generic/vntex/vntex.pdf`],
  ['lshort-thai', 'texlive-lang-other', `${T}latex/lshort-thai/lsh132.pdf`, '9-16'],
  ['sanskrit-readme', 'texlive-lang-other', `${T}latex/sanskrit/README.pdf`],
  ['greek-utf8', 'texlive-lang-greek', `${T}latex/greek-inputenc/greek-utf8.pdf`],
  // LuaTeX: LaTeX, pandoc, ConTeXt (MkIV, LMTX)
  ['lua-widow-control', 'texlive-luatex', `${T}luatex/lua-widow-control/lua-widow-control.pdf`, '3-10'],
  ['chronosys-en', 'texlive-plain-generic', `${T}generic/chronosys/docchronosys_en.pdf`],
  ['crossrefenum', 'texlive-plain-generic', `${T}generic/crossrefenum/doc/crossrefenum.pdf`],
  ['enigma', 'texlive-luatex', `${T}context/third/enigma/enigma/enigma-doc.pdf`, '3-10'],
  ['truthtable', 'texlive-luatex', `${T}lualatex/truthtable/truthtable.pdf`],
  ['ekdosis', 'texlive-luatex', `${T}lualatex/ekdosis/ekdosis.pdf`, '9-16'],
  ['lyluatex', 'texlive-music', `${T}support/lyluatex/lyluatex.pdf`],
  ['luavlna', 'texlive-luatex', `${T}luatex/luavlna/luavlna-doc.pdf`],
  ['texnegar', 'texlive-lang-arabic', `${T}latex/texnegar/texnegar.pdf`],
  ['jlreq-ja', 'texlive-lang-japanese', `${T}latex/jlreq/jlreq-ja.pdf`],
  // XeTeX and (x)dvipdfmx: Chinese, Japanese, Persian, Arabic, Greek
  ['cqubeamer', 'texlive-xetex', `${T}xelatex/cqubeamer/cqubeamer.pdf`],
  ['ctex', 'texlive-lang-chinese', `${T}latex/ctex/ctex.pdf`, '5-12'],
  ['lshort-zh-cn', 'texlive-lang-chinese', `${T}latex/lshort-chinese/lshort-zh-cn.pdf`, '13-20'],
  ['xepersian', 'texlive-lang-arabic', `${T}xelatex/xepersian/xepersian-doc.pdf`],
  ['arabxetex', 'texlive-xetex', `${T}xelatex/arabxetex/arabxetex.pdf`],
  ['realscripts', 'texlive-xetex', `${T}latex/realscripts/realscripts.pdf`],
  ['amc-en', 'auto-multiple-choice-doc-pdf', 'usr/share/doc/auto-multiple-choice/auto-multiple-choice.en.pdf', '5-12'],
  ['greektonoi', 'texlive-lang-greek', `${T}latex/greektonoi/greektonoi-en.pdf`],
  ['lshort-pl', 'texlive-lang-polish', `${T}latex/lshort-polish/lshort-pl.pdf`, '11-18'],
  ['uplatex', 'texlive-lang-japanese', `${T}uplatex/base/uplatex.pdf`],
  ['pbibtex-manual', 'texlive-lang-japanese', `${T}latex/pbibtex-manual/pbibtex-manual.pdf`],
  // Ghostscript: groff, dvips, older releases
  ['graphviz-dot-1', 'graphviz-doc', 'usr/share/doc/graphviz/pdf/dot.1.pdf.gz'],
  ['graphviz-gvpr-1', 'graphviz-doc', 'usr/share/doc/graphviz/pdf/gvpr.1.pdf.gz'],
  ['graphviz-cgraph-3', 'graphviz-doc', 'usr/share/doc/graphviz/pdf/cgraph.3.pdf.gz'],
  ['yodl-manual', 'yodl-doc', 'usr/share/doc/yodl-doc/yodl.pdf.gz', '9-16'],
  ['tcm-usersguide', 'tcm-doc', 'usr/share/doc/tcm-doc/usersguide-2.20.pdf.gz', '9-16'],
  ['speex-manual', 'speex-doc', 'usr/share/doc/speex/manual.pdf.gz', '5-12'],
  ['siscone-refman', 'siscone-doc-pdf', 'usr/share/doc/siscone-doc-pdf/pdf/refman.pdf.gz', '3-10'],
  ['xfig-howto', 'xfig-doc', 'usr/share/doc/xfig/xfig-howto.pdf'],
  ['mwcls', 'texlive-lang-polish', `${T}latex/mwcls/mwclsdoc.pdf`],
  ['elhyphen-compound', 'texlive-lang-greek', `${T}generic/elhyphen/compound.pdf`],
  // Acrobat Distiller: from dvips, and from Windows printer drivers
  ['txfonts', 'texlive-fonts-recommended-doc', `${T}fonts/txfonts/txfontsdocA4.pdf`],
  ['graphviz-leftyguide', 'graphviz-doc', 'usr/share/doc/graphviz/pdf/leftyguide.pdf.gz'],
  ['startex-guide', 'texlive-formats-extra', `${T}otherformats/startex/guide.pdf`],
  ['mp3d-tugboat', 'texlive-metapost-doc', `${T}metapost/mp3d/tb57roeg.pdf`],
  ['bezier-approx', 'texlive-metapost-doc', `${T}metapost/featpost/doc/otherinfo/BezierApprox.pdf`],
  ['scheherazade-features', 'fonts-sil-scheherazade', 'usr/share/doc/fonts-sil-scheherazade/documentation/Scheherazade-features.pdf.gz'],
  ['abyssinica-sample', 'fonts-sil-abyssinica', 'usr/share/doc/fonts-sil-abyssinica/documentation/AbyssinicaSILTypeSample.pdf.gz'],
  ['burmese-guide', 'texlive-lang-other', `${T}fonts/burmese/burmguide.pdf`],
  // Apache FOP (DocBook)
  ['xorg-icccm', 'xorg-docs', 'usr/share/doc/xorg-docs/icccm/icccm.pdf.gz', '3-10'],
  ['xorg-xlfd', 'xorg-docs', 'usr/share/doc/xorg-docs/xlfd/xlfd.pdf.gz', '3-10'],
  ['xorg-release-notes', 'xorg-docs', 'usr/share/doc/xorg-docs/ReleaseNotes.pdf.gz'],
  ['xorg-xace', 'xorg-docs', 'usr/share/doc/xorg-docs/Xserver/XACE-Spec.pdf.gz'],
  // ReportLab, Prawn, htmldoc
  ['reportlab-userguide', 'python-reportlab-doc', 'usr/share/doc/python-reportlab-doc/reportlab-userguide.pdf', '9-16'],
  ['prawn-manual', 'ruby-prawn-doc', 'usr/share/doc/ruby-prawn/manual.pdf.gz', '7-14'],
  ['xfig-reference', 'xfig-doc', 'usr/share/doc/xfig/xfig_ref_en.pdf', '9-16'],
  // LibreOffice Writer
  ['gutenprint-manual', 'gutenprint-doc', 'usr/share/doc/gutenprint-doc/gutenprint-users-manual.pdf', '5-12'],
  ['padauk-features', 'fonts-sil-padauk', 'usr/share/doc/fonts-sil-padauk/documentation/Padauk-features.pdf.gz'],
  ['abyssinica-features', 'fonts-sil-abyssinica', 'usr/share/doc/fonts-sil-abyssinica/documentation/AbyssinicaSILFontFeatures.pdf.gz'],
  // macOS Quartz (Word, Pages), Acrobat PDFWriter (Word)
  ['clips-interfaces', 'clips-doc', 'usr/share/doc/clips-doc/interfaces_guide.pdf.gz', '9-16'],
  ['clips-users-guide', 'clips-doc', 'usr/share/doc/clips-doc/users_guide.pdf.gz', '9-16'],
  ['clips-abstracts', 'clips-doc', 'usr/share/doc/clips-doc/application_abstracts.pdf.gz', '5-12'],
  ['transparent-io', 'texlive-plain-generic', `${T}plain/transparent-io/Transparent-IO-doc.pdf`],
  // cairo
  ['charis-features', 'fonts-sil-charis', 'usr/share/doc/fonts-sil-charis/documentation/pdf/features.pdf.gz'],
  ['doulos-history', 'fonts-sil-doulos', 'usr/share/doc/fonts-sil-doulos/documentation/pdf/history.pdf.gz'],
  ['andika-about', 'fonts-sil-andika', 'usr/share/doc/fonts-sil-andika/documentation/pdf/about.pdf.gz'],
  ['mkgrkindex', 'texlive-lang-greek', `${T}support/mkgrkindex/mkgrkindex.pdf`],
  // VTeX, pyPdf, MiKTeX with Acrobat, gropdf, iText, PowerPoint
  ['ibycus-babel', 'texlive-lang-greek', `${T}latex/ibycus-babel/ibycus-babel.pdf`],
  ['zpravodaj', 'texlive-metapost-doc', `${T}metapost/featpost/doc/otherinfo/Zpravodaj2009-4.pdf`],
  ['font-change-fr', 'texlive-plain-generic', `${T}plain/font-change/font-change_FRENCH.pdf`, '3-10'],
  ['musixflx', 'texlive-music', `${T}generic/musixtex/scripts/musixflx.pdf`],
  ['musixtex-reference', 'texlive-music', `${T}generic/musixtex/reference/musixre1.pdf`],
  ['tex-word-diff', 'texlive-lang-chinese', `${T}latex/texproposal/figures/TeX-Word-Diff.pdf`],
];
