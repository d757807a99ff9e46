// The app script: the frame around the tools. For now it only publishes the
// page global the tools save through; saving itself arrives with the frame.

/**
 * Saves a result for the user. Not wired to the shell yet.
 * @param {Blob} _blob
 * @param {string} _name
 * @returns {Promise<never>}
 */
function save(_blob, _name) {
  return Promise.reject(new Error('Saving is not available yet'));
}

// Published before anything asynchronous, so the deferred scripts find it.
window.TinkwellApp = Object.freeze({ save });
