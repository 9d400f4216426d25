// The keyring asked with a bounded wait (see bounded_secret_service.h).
#include "control/bounded_secret_service.h"

#include <sodium.h>

#include <condition_variable>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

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

BoundedSecretService::BoundedSecretService(std::shared_ptr<SecretService> keyring,
                                           platform::Millis bound)
    : keyring_(std::move(keyring)), bound_(bound) {}

bool BoundedSecretService::Ask(const std::shared_ptr<Request>& request, std::string& why,
                               std::shared_ptr<const void> until_answered) {
  if (unanswered_) {
    const std::lock_guard lock(unanswered_->mutex);
    if (!unanswered_->answered) {
      why = "the keyring has not answered an earlier request yet";
      return false;
    }
  }
  unanswered_.reset();
  try {
    std::thread([keyring = keyring_, request,
                 until_answered = std::move(until_answered)]() mutable {
      Answer answer;
      request->ask(*keyring, answer);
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
  if (!platform::CurrentClock().WaitFor(lock, request->answered_cv, bound_,
                                        [&] { return request->answered; })) {
    unanswered_ = request;
    why = "the keyring did not answer within " + std::to_string(bound_.count()) + " ms";
    return false;
  }
  why = request->answer.why;
  return true;
}

KeyLookup BoundedSecretService::Lookup(std::string& text, std::string& why) {
  text.clear();
  const std::lock_guard turn(mutex_);
  auto request = std::make_shared<Request>();
  request->ask = [](SecretService& keyring, Answer& answer) {
    answer.found = keyring.Lookup(answer.text.text, answer.why);
  };
  if (!Ask(request, why)) return KeyLookup::kNoAnswer;
  const std::lock_guard lock(request->mutex);
  std::swap(text, request->answer.text.text);
  return request->answer.found;
}

bool BoundedSecretService::Store(const std::string& text, std::string& why,
                                 std::shared_ptr<const void> until_answered) {
  const std::lock_guard turn(mutex_);
  auto request = std::make_shared<Request>();
  request->ask = [secret = std::make_shared<WipedText>(WipedText{text})](SecretService& keyring,
                                                                         Answer& answer) {
    answer.stored = keyring.Store(secret->text, answer.why, nullptr);
  };
  if (!Ask(request, why, std::move(until_answered))) return false;
  const std::lock_guard lock(request->mutex);
  return request->answer.stored;
}

}  // namespace velmox::control
