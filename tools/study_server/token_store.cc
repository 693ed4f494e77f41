#include "token_store.h"

#include <stdexcept>

#include <openssl/rand.h>

#include "platform/text/ascii.h"

namespace ov::study {

std::string random_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes available for a token");
  std::string out;
  for (unsigned char b : bytes) {
    out += lower_hex_digit(b >> 4);
    out += lower_hex_digit(b);
  }
  return out;
}

std::string TokenStore::issue_identity_token(const std::string& user_id) {
  std::string token = "iam." + random_token();
  std::lock_guard lock(mutex_);
  identity_tokens_[token] = user_id;
  return token;
}

std::optional<std::string> TokenStore::identity_user(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = identity_tokens_.find(token);
  if (it == identity_tokens_.end()) return std::nullopt;
  return it->second;
}

TokenPair TokenStore::issue_pair(const std::string& user_id) {
  TokenPair pair{"at." + random_token(), "rt." + random_token()};
  std::lock_guard lock(mutex_);
  access_tokens_[pair.access_token] = Access{user_id};
  refresh_tokens_[pair.refresh_token] = user_id;
  return pair;
}

AccessCheck TokenStore::use_access_token(const std::string& token, int max_uses) {
  std::lock_guard lock(mutex_);
  auto it = access_tokens_.find(token);
  if (it == access_tokens_.end()) return AccessCheck::Unknown;
  Access& a = it->second;
  if (a.expired) return AccessCheck::Expired;
  ++a.uses;
  if (max_uses > 0 && a.uses > max_uses) {
    a.expired = true;
    return AccessCheck::Expired;
  }
  return AccessCheck::Valid;
}

bool TokenStore::is_issued_access_token(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return access_tokens_.count(token) > 0;
}

std::optional<TokenPair> TokenStore::refresh(const std::string& refresh_token) {
  std::string user;
  {
    std::lock_guard lock(mutex_);
    auto it = refresh_tokens_.find(refresh_token);
    if (it == refresh_tokens_.end()) return std::nullopt;
    user = it->second;
    refresh_tokens_.erase(it);
  }
  return issue_pair(user);
}

void TokenStore::expire_all_access_tokens() {
  std::lock_guard lock(mutex_);
  for (auto& [token, access] : access_tokens_) access.expired = true;
}

void TokenStore::forget_all() {
  std::lock_guard lock(mutex_);
  identity_tokens_.clear();
  access_tokens_.clear();
  refresh_tokens_.clear();
}

}  // namespace ov::study
