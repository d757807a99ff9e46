/*
 * Runs the page's native calls on a worker pool. Inline calls are decoded and handled entirely on
 * a pool thread; body calls are decoded and admitted on the calling thread, then their body is
 * read, up to kMaxWriteBytes, on a pool thread before dispatch. One shared Cancellation is checked
 * around each step, so closing refuses new work and stops running calls early.
 */
#include "app/native_calls.h"

#include <nlohmann/json.hpp>

#include "bridge/message.h"
#include "plugins/fs.h"

namespace ferrodoc {

namespace {

std::string answerText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Error closingRefusal() { return Error{"the application is closing"}; }

}  // namespace

Expected<std::vector<uint8_t>> readBoundedBody(const ReadSome& read, int64_t declared,
                                               size_t maxBytes, const Cancellation& cancel) {
  auto tooLarge = [&] {
    return Error{"the request body is larger than " + std::to_string(maxBytes) +
                 " bytes, more than any file write needs"};
  };
  if (declared > 0 && uint64_t(declared) > maxBytes) return tooLarge();
  constexpr size_t kStep = size_t(16) << 20;
  // One byte past the limit, so an over-long body shows itself by that extra byte; at SIZE_MAX
  // adding one would wrap to 0.
  const size_t cap = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;  // one byte over: too large
  std::vector<uint8_t> body;
  if (declared > 0) body.resize(std::min<size_t>(size_t(declared) + 1, cap));
  size_t size = 0;
  for (;;) {
    if (cancel.cancelled()) return closingRefusal();
    // Grows when under 1 MiB is free, doubling with an 8 MiB floor but never past cap; with no
    // declared length the first pass sizes the buffer to 8 MiB, the next to 16 MiB.
    if (body.size() - size < (size_t{1} << 20) && body.size() < cap)
      body.resize(std::min(cap, std::max<size_t>(body.size() * 2, size_t{8} << 20)));
    const size_t want = std::min(body.size() - size, kStep);
    if (want == 0) return tooLarge();
    auto n = read(body.data() + size, want);
    if (cancel.cancelled()) return closingRefusal();
    if (!n) return Error{"the request body could not be read: " + n.error()};
    if (*n == 0) break;
    size += std::min(*n, want);
    // Example: maxBytes 4 and a sender of 5 bytes fill the 5-byte buffer, size becomes 5 and the
    // body is refused.
    if (size > maxBytes) return tooLarge();
  }
  body.resize(size);
  return body;
}

// Shares the caller's flag when given (const cast so shutdown can raise it), else makes one and
// puts it into the services, so the plugins and this object see one flag.
Services NativeCalls::withClosing(Services services, std::shared_ptr<Cancellation>& closing) {
  if (services.closing)
    closing = std::const_pointer_cast<Cancellation>(services.closing);
  else
    closing = std::make_shared<Cancellation>(), services.closing = closing;
  return services;
}

// Member order matters: invokeKey_ copies the key before host_ moves it, and closing_ is filled in
// by withClosing while host_ is built.
NativeCalls::NativeCalls(Services services, std::string invokeKey, unsigned maxThreads)
    : closing_(),
      invokeKey_(invokeKey),
      capability_(grantedCapability()),
      host_(withClosing(std::move(services), closing_), std::move(invokeKey), capability_),
      pool_(1, maxThreads, "calls") {}

NativeCalls::~NativeCalls() = default;

void NativeCalls::onMessage(platform::IncomingMessage message, platform::ReplyFn reply) {
  if (message.body) return onBodyCall(std::move(message), std::move(reply));
  auto run = [this, message = std::move(message), reply]() mutable {
    if (closing_->cancelled()) return reply(closingRefusal());
    auto decoded = decodeInvoke(message.json, {message.data, message.dataSize});
    if (!decoded) return reply(Error{decoded.error()});
    auto result = host_.handle({message.windowLabel, message.origin}, *decoded);
    if (!result) return reply(Error{result.error()});
    reply(answerText(*result));
  };
  // When the pool does not take the task, the page still gets an answer: the closing refusal.
  if (!pool_.post(std::move(run))) reply(closingRefusal());
}

void NativeCalls::onBodyCall(platform::IncomingMessage header, platform::ReplyFn reply) {
  if (closing_->cancelled()) return reply(closingRefusal());
  // Key, window, origin and command first: nothing of a refused call's body is read.
  auto decoded = decodeInvoke(header.json, {});
  if (!decoded) return reply(Error{decoded.error()});
  const Admission admission =
      admit(capability_, {header.windowLabel, header.origin}, *decoded, invokeKey_);
  if (!admission.ok()) return reply(Error{admission.refusal});

  auto run = [this, message = std::move(*decoded), body = std::move(header.body), reply]() mutable {
    auto bytes = body(kMaxWriteBytes, *closing_);
    if (!bytes) return reply(Error{bytes.error()});
    if (closing_->cancelled()) return reply(closingRefusal());
    message.data = *bytes;
    auto result = host_.dispatch(message);
    if (!result) return reply(Error{result.error()});
    reply(answerText(*result));
  };
  if (!pool_.post(std::move(run))) reply(closingRefusal());
}

bool NativeCalls::shutdown(std::chrono::milliseconds grace) {
  // The flag goes up before the pool stops, so running calls see it at their next check and can
  // end within the grace period.
  closing_->cancel();
  return pool_.stop(grace);
}

}  // namespace ferrodoc
