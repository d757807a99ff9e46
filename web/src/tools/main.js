// The tools script: publishes the tools namespace. The workspace and the
// tool entries are added here as they are built.
window.Tinkwell = {};
