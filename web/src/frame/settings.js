// The page's own settings. These are the defaults; tools/stage-web.mjs fixes the build's values
// (FERRODOC_SUPPORT_ADDRESS, FERRODOC_WEB_BASE) into the staged page in their place.

/** The maker's support e-mail address, shown on the help card. */
export const SUPPORT_ADDRESS = 'support@halvenor.com';

/** Root of the Tinkwell web site; relative web links resolve against it. */
export const WEB_BASE = 'https://tinkwell.halvenor.com/';
