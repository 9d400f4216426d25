// A keyring asked with a bounded wait. libsecret's calls are synchronous and
// a keyring daemon that does not answer holds the caller for D-Bus's 25 s
// time-out, twice on a start that finds a remembered login and again when a
// login is saved; these calls come from the UI thread. Here each request
// runs on a thread of its own and the caller waits for it at most the
// bound, and no later than the time its caller gives up at.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "control/auth_key_store.h"
#include "platform/clock.h"

namespace velmox::control {

// How long the UI thread waits for the keyring: a keyring that answers does
// so in milliseconds.
inline constexpr platform::Millis kKeyringAnswerBound{2000};

class BoundedSecretService : public SecretService {
 public:
  // Asks `keyring`, waiting at most `bound` of the project's clock for each
  // answer.
  BoundedSecretService(std::shared_ptr<SecretService> keyring, platform::Millis bound);

  // The keyring's answer when it comes within the bound and by
  // `give_up_at`. Otherwise no answer (Lookup kNoAnswer, Store false, with
  // `why` for the log), as a locked keyring gives: a remembered login is
  // kept and a new one is sealed with the key file. Requests take turns, and
  // the wait for the turn counts in that time: a caller waits no longer in
  // all, whichever thread asked before it. While a request that was not
  // answered is still waiting for the keyring, every other request gets no
  // answer at once, so a hung keyring costs the caller one bound, not one
  // per call. Any thread. A store not answered in time keeps
  // `until_answered` until the keyring answers it.
  KeyLookup Lookup(std::string& text, std::string& why, platform::TimePoint give_up_at) override;
  bool Store(const std::string& text, std::string& why, std::shared_ptr<const void> until_answered,
             platform::TimePoint give_up_at) override;

 private:
  struct Answer;
  struct Request;
  class Turn;
  // Takes the turn and runs `request` on a thread of its own, which keeps
  // `until_answered` until the keyring answered, and waits for it: true with
  // the keyring's `why`, or false (and `why` filled) when no answer came in
  // time.
  bool Ask(const std::shared_ptr<Request>& request, std::string& why,
           platform::TimePoint give_up_at, std::shared_ptr<const void> until_answered = nullptr);

  std::shared_ptr<SecretService> keyring_;
  platform::Millis bound_;
  std::mutex mutex_;  // guards turn_taken_
  std::condition_variable turn_free_;
  bool turn_taken_ = false;              // one request at a time
  std::shared_ptr<Request> unanswered_;  // the last request the wait gave up on (with the turn)
};

}  // namespace velmox::control
