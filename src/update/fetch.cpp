/*
 * Downloads HTTPS resources for the updater with libcurl. perform refuses non-https addresses
 * before the request and after redirects, and drives one easy handle through a multi handle so
 * that a Cancellation can wake and stop it. onData streams each chunk of a 200 answer into a
 * caller's sink and enforces the byte cap. httpsGet collects the body in memory. downloadToFile
 * writes the body to a new exclusive file named by downloadFileName and removes that file on
 * failure.
 */
#include "update/fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

namespace ferrodoc::update {

namespace {

void initCurl() {
  static std::once_flag once;
  // call_once runs curl_global_init exactly once, before any handle is made, even when several
  // downloads start together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// Empty when the URL does not parse.
std::string urlPart(const std::string& url, CURLUPart part, unsigned flags = 0) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  CurlText out;
  // CurlText's destructor frees the text curl allocated, on every return path.
  if (curl_url_get(u.get(), part, &out.text, flags) != CURLUE_OK || !out.text) return {};
  return out.text;
}

Expected<bool> requireHttps(const std::string& url) {
  std::string scheme = urlPart(url, CURLUPART_SCHEME);
  // An address curl cannot parse has no scheme, so it is reported as invalid rather than as not
  // https.
  if (scheme.empty()) return Error{"not a valid address: " + url};
  if (scheme != "https") return Error{"only https addresses are allowed: " + url};
  return true;
}

// Per-transfer state that onData reaches through the write-data pointer. It lives on perform's
// stack for the whole transfer.
struct Transfer {
  CURL* curl;
  const FetchOptions& options;
  std::function<bool(const char*, size_t)> sink;
  size_t received = 0;
  bool tooLarge = false;
  bool sinkFailed = false;
};

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // Bytes of a non-200 answer are accepted and dropped. The transfer therefore finishes normally,
  // and perform reports the status rather than a write error.
  if (status != 200) return n;  // the body of an error answer is not kept
  // With maxBytes 1000 and 900 bytes received, a 200-byte chunk makes 1100 and stops the transfer.
  // Returning 0 makes curl end it with a write error, and the flag turns that into the size
  // message.
  if (t->options.maxBytes && t->received + n > t->options.maxBytes) {
    t->tooLarge = true;
    return 0;
  }
  t->received += n;
  if (!t->sink(data, n)) {
    t->sinkFailed = true;
    return 0;
  }
  return n;
}

Expected<bool> perform(const std::string& url, const FetchOptions& options,
                       std::function<bool(const char*, size_t)> sink) {
  // Checked before curl is set up. The protocol options below then hold every redirect to https as
  // well.
  if (auto ok = requireHttps(url); !ok) return ok;
  initCurl();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return Error{"could not set up the download"};
  CURL* c = curl.get();
  Transfer transfer{c, options, std::move(sink)};
  char errorText[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListDeleter> headers;
  if (!options.accept.empty())
    headers.reset(curl_slist_append(nullptr, ("Accept: " + options.accept).c_str()));

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.maxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!options.caFile.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
    // With a CA file, the CA directory is cleared, so the peer is verified only against the given
    // roots.
    curl_easy_setopt(c, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  }
  // NOSIGNAL keeps curl from using signals for timeouts, which matters because transfers run on
  // worker threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, options.totalTimeoutSeconds);
  // A transfer slower than 1024 bytes per second for stallSeconds fails. This bounds downloads
  // when the total timeout is 0.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.stallSeconds);
  if (options.maxBytes)
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Ferrodoc-Updater");
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);

  // The multi interface, so that closing the application can wake a transfer that waits.
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), c) != CURLM_OK)
    return Error{"could not set up the download"};
  CURLcode code = CURLE_OK;
  bool cancelled = false;
  {
    Cancellation::Hook hook;
    if (options.cancel)
      hook = options.cancel->onCancel([m = multi.get()] { curl_multi_wakeup(m); });
    for (int running = 1;;) {
      if (options.cancel && options.cancel->cancelled()) {
        cancelled = true;
        break;
      }
      // On a multi error, the easy handle is detached from the multi handle before both deleters
      // run.
      if (CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK)
        return (curl_multi_remove_handle(multi.get(), c),
                Error{"could not download " + url + ": " + curl_multi_strerror(mc)});
      if (!running) break;
      if (CURLMcode mc = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr); mc != CURLM_OK)
        return (curl_multi_remove_handle(multi.get(), c),
                Error{"could not download " + url + ": " + curl_multi_strerror(mc)});
    }
  }  // the hook is gone before the multi handle
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) code = msg->data.result;
  curl_multi_remove_handle(multi.get(), c);
  if (cancelled) return Error{"the download from " + url + " was cancelled: the application is closing"};
  // Cancellation, oversize and sink failure also end the transfer with curl errors, so they are
  // checked before the generic failure message.
  if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
    return Error{"the answer from " + url + " is larger than " +
                 std::to_string(options.maxBytes) + " bytes"};
  if (transfer.sinkFailed) return Error{"could not save the download from " + url};
  // A redirect to a scheme outside the allowed https protocol ends with this code.
  if (code == CURLE_UNSUPPORTED_PROTOCOL)
    return Error{"only https addresses are allowed: " + url + " redirected elsewhere"};
  if (code != CURLE_OK) {
    std::string detail = errorText[0] ? errorText : curl_easy_strerror(code);
    return Error{"could not download " + url + ": " + detail};
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // A completed transfer with another status, such as 404, is an error; onData already dropped its
  // body.
  if (status != 200)
    return Error{"the server answered HTTP status " + std::to_string(status) + " for " + url};
  return true;
}

}  // namespace

Expected<std::vector<uint8_t>> httpsGet(const std::string& url, const FetchOptions& options) {
  std::vector<uint8_t> body;
  auto done = perform(url, options, [&](const char* data, size_t n) {
    body.insert(body.end(), data, data + n);
    return true;
  });
  if (!done) return Error{done.error()};
  return body;
}

std::string downloadFileName(const std::string& url) {
  std::string path = urlPart(url, CURLUPART_PATH, CURLU_URLDECODE);
  // Takes the text after the last slash of the decoded path. For /files/app%20v2.deb this gives
  // "app v2.deb", which the loop turns into app_v2.deb.
  std::string name = path.substr(path.find_last_of('/') == std::string::npos
                                     ? 0
                                     : path.find_last_of('/') + 1);
  for (char& ch : name) {
    bool safe = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                ch == '.' || ch == '-' || ch == '_' || ch == '+';
    if (!safe) ch = '_';
  }
  if (name.size() > 128) name = name.substr(name.size() - 128);  // keeps the extension
  // An empty name or one with a leading dot gets an update prefix. A name of .deb becomes
  // update.deb, and a path ending in a slash gives update.
  if (name.empty() || name[0] == '.') name = "update" + name;
  return name;
}

Expected<std::string> downloadToFile(const std::string& url, const std::string& dir,
                                     const FetchOptions& options) {
  if (auto ok = requireHttps(url); !ok) return Error{ok.error()};
  std::string path = dir + "/" + downloadFileName(url);
  // O_EXCL fails when the name already exists and O_NOFOLLOW refuses a symbolic link, so an
  // existing file is never overwritten. Mode 0600 limits access to the owner.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"could not create " + path + ": " + std::strerror(errno)};
  auto done = perform(url, options, [fd](const char* data, size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd, data, n);
      // A write interrupted by a signal is retried, and a short write continues with the remaining
      // bytes.
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      data += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  });
  bool closed = ::close(fd) == 0;
  // A failed close can lose written data, so it turns an otherwise successful download into an
  // error.
  if (done && !closed) done = Error{"could not save the download from " + url};
  if (!done) {
    ::unlink(path.c_str());
    return Error{done.error()};
  }
  return path;
}

}  // namespace ferrodoc::update
