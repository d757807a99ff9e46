// The operating-system facts, as a read-only global that nativeApi.os reads.
(function () {
  'use strict';
  // Put in by the shell at start-up as a JSON object.
  const facts = __FERRODOC_OS_FACTS__;

  if (Object.prototype.hasOwnProperty.call(window, '__FERRODOC_OS__')) return;
  const value = Object.freeze({
    eol: facts.eol,
    os_type: facts.os_type,
    platform: facts.platform,
    family: facts.family,
    version: facts.version,
    arch: facts.arch,
    exe_extension: facts.exe_extension,
  });
  Object.defineProperty(window, '__FERRODOC_OS__', { value });
})();
