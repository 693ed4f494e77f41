// Reading the members the service layer relies on in a parsed response, with
// a clear error naming the address when one is missing or of the wrong kind.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/transport.h"
#include "platform/json/value.h"

namespace ov {

// The member `name` of `document`; ResponseFormatError when `document` is
// not an object or has no such member.
const Json& response_member(const Json& document, std::string_view name, const http::Response& response);

// The same, required to be a text.
const std::string& response_text_member(const Json& document, std::string_view name,
                                        const http::Response& response);

// ResponseFormatError unless `value` is a list.
void require_list(const Json& value, std::string_view what, const http::Response& response);

}  // namespace ov
