// The run's token pair. Every request to the clinical-research and
// laboratory services carries the access token; login and refresh replace
// both tokens together.
//
// The pair is read and replaced as one value: a reader gets either the old
// pair or the new one, never a mix, and never waits for a refresh in
// progress (the refresh holds its own lock while it talks to the service;
// storing the result takes only an instant).
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace ov {

struct TokenPair {
  std::string access_token;
  std::string refresh_token;
};

class TokenStore {
 public:
  // The current pair (both empty before login).
  std::shared_ptr<const TokenPair> current() const;
  void store(TokenPair tokens);

  // "Bearer " and the current access token.
  std::string bearer_authorization() const;

 private:
  // Guards only the swap of the pointer: a reader copies the pointer and goes
  // on with an immutable pair, whatever a refresh does meanwhile.
  mutable std::mutex pair_lock_;
  std::shared_ptr<const TokenPair> pair_ = std::make_shared<const TokenPair>();
};

}  // namespace ov
