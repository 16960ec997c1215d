#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::utils {

// Values for a catalogue text, already in their shown form.
using NoticeValues = std::vector<std::pair<std::string, std::string>>;
// Sends an error notice built from two catalogue keys (context, body) to the user; lets a
// component warn the user without knowing how messages travel.
using ErrorNotice =
    std::function<void(std::string_view ctx_key, std::string_view body_key, const NoticeValues&)>;

}  // namespace corvane::utils
