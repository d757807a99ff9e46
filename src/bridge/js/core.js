// window.nativeApi: the page's only road to the shell. Runs first of the bridge scripts, at
// document start in the top frame, before any page script.
(function () {
  'use strict';

  // Put in by the shell as a JSON string at every start; lives only in this closure.
  const KEY = __FERRODOC_INVOKE_KEY__;

  // The web view's content process can take large bytes straight from our memory. Taken and
  // removed before any page script runs.
  const staging = window.__ferrodocStaging;
  try {
    delete window.__ferrodocStaging;
  } catch {}
  const stage = staging && typeof staging.stage === 'function' ? staging.stage : null;
  const unstage = staging && typeof staging.release === 'function' ? staging.release : null;

  if (Object.prototype.hasOwnProperty.call(window, 'nativeApi')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.ferrodoc;
  const post = channel && channel.postMessage;
  // Outside the shell there is no nativeApi at all; callers test for it.
  if (typeof post !== 'function') return;

  // Taken now, so a page script that later swaps these never sees a message (and its key).
  const apply = Reflect.apply;
  const NativePromise = Promise;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const nativeFetch = window.fetch;
  const stringify = JSON.stringify;
  const encode = encodeURIComponent;

  // Bytes do not survive the script-message route (they arrive as plain objects), so a call
  // with a body goes to the shell's own scheme as a POST: the bytes travel as they are.
  async function invokeWithBody(message, data) {
    const response = await apply(nativeFetch, window, [INVOKE_URL, {
      method: 'POST',
      headers: { 'Ferrodoc-Invoke': encode(stringify(message)) },
      body: data,
    }]);
    const answer = await response.json();
    if (answer && Object.prototype.hasOwnProperty.call(answer, 'error')) throw new Error(String(answer.error));
    return answer ? answer.ok : undefined;
  }
  const INVOKE_URL = '/__invoke';
  const assign = Object.assign;
  const then = Promise.prototype.then;

  // Staged bytes stay in the content process until the shell has admitted the call and opened
  // the file; they are written from there, then let go whatever the answer.
  function invokeStaged(message, token) {
    message.payload = assign({}, message.payload, { staged: token });
    const done = () => apply(unstage, staging, [token]);
    return apply(then, apply(post, channel, [message]), [
      (value) => { done(); return value; },
      (error) => { done(); throw error; },
    ]);
  }

  function invoke(cmd, payload, data) {
    const message = { cmd, key: KEY, payload };
    try {
      if (data !== undefined) {
        const token = stage && unstage ? apply(stage, staging, [data]) : 0;
        if (token) return invokeStaged(message, token);
        return invokeWithBody(message, data);
      }
      return apply(post, channel, [message]);
    } catch (error) {
      // e.g. a payload that cannot be cloned: same shape as any other failure.
      return new NativePromise((resolve, reject) => reject(error));
    }
  }

  const api = {};

  // Slots for the bridge scripts that follow: each claims its own once and gets invoke;
  // true = it adds the namespace of that name. The last claim removes the hook and freezes
  // nativeApi, all before the page's first script, so the page can neither add nor replace
  // a namespace nor reach invoke.
  const slots = Object.create(null);
  for (const name of ['dialog', 'fs', 'opener', 'os', 'process', 'updater']) slots[name] = true;
  slots['init-dialog'] = false;
  slots['init-opener'] = false;
  let open = Object.keys(slots).length;

  const HOOK = Symbol.for('ferrodoc.bridge');

  function register(name, build) {
    if (typeof name !== 'string' || !(name in slots)) {
      throw new TypeError('nativeApi: no free slot named ' + String(name));
    }
    const addsNamespace = slots[name];
    delete slots[name];
    open -= 1;
    try {
      const namespace = build(invoke);
      if (addsNamespace) defineProperty(api, name, { value: freeze(namespace), enumerable: true });
    } finally {
      if (open === 0) {
        delete api[HOOK];
        freeze(api);
      }
    }
  }

  defineProperty(api, HOOK, { value: register, configurable: true });
  defineProperty(window, 'nativeApi', { value: api });
})();
