// The PDF engine (pdf-lib, the page global PDFLib) and the sentences that stand for its
// failures. The lowest of the page tools' modules: it imports none of them, so every other one
// can import it.

export const ENGINE_MISSING = 'The PDF engine did not load. Reload the page and try again.';
export const PASSWORD = 'This PDF is password-protected. Open it, save a copy without a password, and try again.';
export const UNREADABLE = 'This file could not be read as a PDF.';

/** The engine's global; throws the user's sentence when the engine script did not load. */
export function lib() {
  const engine = globalThis.PDFLib;
  if (!engine) throw new Error(ENGINE_MISSING);
  return engine;
}
