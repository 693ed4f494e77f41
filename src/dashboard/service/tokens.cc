/*
 * Hands out and replaces the token pair as one shared pointer under a mutex.
 */
#include "dashboard/service/tokens.h"

namespace ov {

std::shared_ptr<const TokenPair> TokenStore::current() const {
  std::lock_guard lock(pair_lock_);
  return pair_;
}

void TokenStore::store(TokenPair tokens) {
  // Allocated before locking, so readers do not wait for it.
  auto fresh = std::make_shared<const TokenPair>(std::move(tokens));
  std::lock_guard lock(pair_lock_);
  pair_ = std::move(fresh);
}

std::string TokenStore::bearer_authorization() const { return "Bearer " + current()->access_token; }

}  // namespace ov
