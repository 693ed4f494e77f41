// The process-wide token pair. Every request to the clinical-research and
// laboratory services carries the access token; login and refresh replace
// both tokens together.
//
// The pair is read and replaced as one value: a reader gets either the old
// pair or the new one, never a mix, and never waits for a refresh in
// progress (the refresh holds its own lock while it talks to the service;
// storing the result takes only an instant).
#pragma once

#include <memory>
#include <string>

namespace ov {

struct TokenPair {
  std::string access_token;
  std::string refresh_token;
};

// The current pair (both empty before login).
std::shared_ptr<const TokenPair> current_tokens();
void store_tokens(TokenPair tokens);

// "Bearer " and the current access token.
std::string bearer_authorization();

}  // namespace ov
