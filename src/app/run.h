#pragma once
#include <string>

namespace ferrodoc {

// Switches a test build reads from its command line; a release build has none and ignores
// every argument.
struct StartFlags {
  bool automation = false;          // let WebDriver drive the window
  bool failContext = false;         // make the context fail (an invalid package version)
  bool failThread = false;          // make the context thread fail to start
  bool noWebViewRuntime = false;    // behave as if the web view runtime were missing
  bool exitWhenReady = false;       // print the wall clock at DOMContentLoaded and exit (bench)
  // A script of the tests' own, run in the page like the page API's: what a page script could
  // do, in a window no WebDriver controls (WebKit starts no downloads in a controlled one).
  std::string pageScript;

  static StartFlags fromArgs(int argc, char** argv);
};

// Runs the application until its last window closes; never returns.
[[noreturn]] void runApplication(const StartFlags& flags = {});

// What the runtime does before any program code: name the main thread, guard its stack.
void startProcess();

}  // namespace ferrodoc
