// The keyring asked with a bounded wait (see bounded_secret_service.h).
#include "control/bounded_secret_service.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/worker_guard.h"

namespace velmox::control {

namespace {

// A text wiped when it goes.
struct WipedText {
  std::string text;
  ~WipedText() {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
  }
};

}  // namespace

// What the keyring answered.
struct BoundedSecretService::Answer {
  KeyLookup found = KeyLookup::kNoAnswer;
  bool stored = false;
  WipedText text;
  std::string why;
};

// One request, shared by the caller and the thread that asks the keyring:
// whichever ends last frees it (and the texts in it are wiped then).
struct BoundedSecretService::Request {
  std::function<void(SecretService&, Answer&)> ask;
  std::mutex mutex;
  std::condition_variable answered_cv;
  bool answered = false;
  Answer answer;
};

// The turn to ask the keyring, taken by a time or not at all, and given back
// when the object goes.
class BoundedSecretService::Turn {
 public:
  Turn(BoundedSecretService& service, platform::TimePoint give_up_at) : service_(service) {
    platform::Clock& clock = platform::CurrentClock();
    std::unique_lock lock(service_.mutex_);
    taken_ = clock.WaitFor(lock, service_.turn_free_, MillisUntil(give_up_at),
                           [this] { return !service_.turn_taken_; });
    if (taken_) service_.turn_taken_ = true;
  }
  ~Turn() {
    if (!taken_) return;
    const std::lock_guard lock(service_.mutex_);
    service_.turn_taken_ = false;
    service_.turn_free_.notify_one();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  bool taken() const { return taken_; }

  // The project clock's time left until `time`; none once it has passed.
  static platform::Millis MillisUntil(platform::TimePoint time) {
    return std::max(platform::Millis::zero(), std::chrono::duration_cast<platform::Millis>(
                                                  time - platform::CurrentClock().Now()));
  }

 private:
  BoundedSecretService& service_;
  bool taken_ = false;
};

BoundedSecretService::BoundedSecretService(std::shared_ptr<SecretService> keyring,
                                           platform::Millis bound)
    : keyring_(std::move(keyring)), bound_(bound) {}

bool BoundedSecretService::Ask(const std::shared_ptr<Request>& request, std::string& why,
                               platform::TimePoint give_up_at,
                               std::shared_ptr<const void> until_answered) {
  const platform::TimePoint end = std::min(platform::CurrentClock().Now() + bound_, give_up_at);
  const Turn turn(*this, end);
  if (!turn.taken()) {
    why = "the keyring is still answering another request";
    return false;
  }
  if (unanswered_) {
    const std::lock_guard lock(unanswered_->mutex);
    if (!unanswered_->answered) {
      why = "the keyring has not answered an earlier request yet";
      return false;
    }
  }
  unanswered_.reset();
  const platform::Millis wait = Turn::MillisUntil(end);
  if (wait <= platform::Millis::zero()) {
    // Asked now, the keyring would answer a caller that no longer waits.
    why = "no time was left to wait for the keyring";
    return false;
  }
  try {
    std::thread([keyring = keyring_, request,
                 until_answered = std::move(until_answered)]() mutable {
      Answer answer;
      // A request that ended on an exception is answered as failed.
      platform::RunGuarded(
          "a keyring request", [&] { request->ask(*keyring, answer); },
          [&] {
            answer.found = KeyLookup::kNoAnswer;
            answer.stored = false;
            answer.why = "the keyring request failed in this program";
          });
      // Let go before the answer is told: whoever sees it answered finds
      // what the caller kept until then let go too.
      until_answered.reset();
      const std::lock_guard lock(request->mutex);
      request->answer.found = answer.found;
      request->answer.stored = answer.stored;
      std::swap(request->answer.text.text, answer.text.text);
      std::swap(request->answer.why, answer.why);
      request->answered = true;
      request->answered_cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    why = "no thread could be started to ask the keyring";
    return false;
  }
  std::unique_lock lock(request->mutex);
  if (!platform::CurrentClock().WaitFor(lock, request->answered_cv, wait,
                                        [&] { return request->answered; })) {
    unanswered_ = request;
    why = "the keyring did not answer within " + std::to_string(wait.count()) + " ms";
    return false;
  }
  why = request->answer.why;
  return true;
}

KeyLookup BoundedSecretService::Lookup(std::string& text, std::string& why,
                                       platform::TimePoint give_up_at) {
  text.clear();
  auto request = std::make_shared<Request>();
  request->ask = [](SecretService& keyring, Answer& answer) {
    // The thread that asks waits for the keyring's own answer.
    answer.found = keyring.Lookup(answer.text.text, answer.why, platform::TimePoint::max());
  };
  if (!Ask(request, why, give_up_at)) return KeyLookup::kNoAnswer;
  const std::lock_guard lock(request->mutex);
  std::swap(text, request->answer.text.text);
  return request->answer.found;
}

bool BoundedSecretService::Store(const std::string& text, std::string& why,
                                 std::shared_ptr<const void> until_answered,
                                 platform::TimePoint give_up_at) {
  auto request = std::make_shared<Request>();
  request->ask = [secret = std::make_shared<WipedText>(WipedText{text})](SecretService& keyring,
                                                                         Answer& answer) {
    answer.stored = keyring.Store(secret->text, answer.why, nullptr, platform::TimePoint::max());
  };
  if (!Ask(request, why, give_up_at, std::move(until_answered))) return false;
  const std::lock_guard lock(request->mutex);
  return request->answer.stored;
}

}  // namespace velmox::control
