// The converter script: publishes the converter namespace. Its entries are
// set as the converter's modules are built.
window.TinkwellConvert = {};
