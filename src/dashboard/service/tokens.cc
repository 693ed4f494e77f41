#include "dashboard/service/tokens.h"

#include <mutex>

namespace ov {
namespace {

// Guards only the swap of the pointer: a reader copies the pointer and goes
// on with an immutable pair, whatever a refresh does meanwhile.
std::mutex pair_lock;
std::shared_ptr<const TokenPair> token_pair = std::make_shared<const TokenPair>();

}  // namespace

std::shared_ptr<const TokenPair> current_tokens() {
  std::lock_guard lock(pair_lock);
  return token_pair;
}

void store_tokens(TokenPair tokens) {
  auto fresh = std::make_shared<const TokenPair>(std::move(tokens));
  std::lock_guard lock(pair_lock);
  token_pair = std::move(fresh);
}

std::string bearer_authorization() { return "Bearer " + current_tokens()->access_token; }

}  // namespace ov
