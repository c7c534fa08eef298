// SPDX-License-Identifier: MIT
// Just enough JSON for the vectors file: objects, arrays, strings without
// escapes, non-negative integers and null. A malformed file is reported by
// the parser's `ok` turning false, never by undefined behaviour.
#ifndef HASH2_TESTS_JSON_VALUE_HPP
#define HASH2_TESTS_JSON_VALUE_HPP

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace hash2_test {

// Turns a text into a tree of values by recursive descent and answers lookups on the tree. The
// parser moves one cursor over the text: value() picks a branch by the first character and hands
// brackets to sequence(), which calls back into value() for what they hold. A failure clears a
// flag that is not set again, so parse() has to run first and ok() be asked before the tree is
// used. Strings are copied into the values, so the tree may outlive the text, but the parser may
// not.
struct json_value {
    enum class kind { null, number, string, array, object } type = kind::null;
    std::uint64_t number = 0;
    std::string text;
    std::vector<json_value> items;
    std::map<std::string, json_value, std::less<>> members;

    bool is_null() const { return type == kind::null; }
    // The member `name`, or a null value where there is none.
    const json_value& operator[](std::string_view name) const {
        // One shared null stands for a missing member, so the returned reference stays valid and
        // lookups can be chained, even on a value that is no object.
        static const json_value none;
        const auto found = members.find(name);
        return found == members.end() ? none : found->second;
    }
};

class json_parser {
public:
    explicit json_parser(std::string_view text) : text_(text) {}

    json_value parse() {
        json_value v = value();
        skip_space();
        // Text left after the first value is an error: "1 2" stops at the 2 and fails.
        ok_ = ok_ && at_ == text_.size();
        return v;
    }
    bool ok() const { return ok_; }

private:
    json_value value() {
        json_value v;
        skip_space();
        if (at_ >= text_.size()) {
            ok_ = false;
        } else if (text_[at_] == '{') {
            v.type = json_value::kind::object;
            sequence('}', [&] {
                json_value name = value();
                expect(':');
                // A repeated name keeps the later value.
                v.members[name.text] = value();
            });
        } else if (text_[at_] == '[') {
            v.type = json_value::kind::array;
            sequence(']', [&] { v.items.push_back(value()); });
        } else if (text_[at_] == '"') {
            v.type = json_value::kind::string;
            const std::size_t end = text_.find('"', at_ + 1);
            ok_ = ok_ && end != std::string_view::npos;
            // Without a closing quote `end` is npos: the string takes the rest of the input and
            // the cursor goes to its end.
            v.text = std::string(text_.substr(at_ + 1, end - at_ - 1));
            at_ = end == std::string_view::npos ? text_.size() : end + 1;
        } else if (text_.substr(at_, 4) == "null") {
            at_ += 4;
        } else {
            // Whatever fits no other branch is tried as a number: "-1" or "true" gives no digit,
            // so at_ stays at `start` and ok_ turns false.
            v.type = json_value::kind::number;
            const std::size_t start = at_;
            for (; at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; ++at_) {
                v.number = v.number * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
            }
            ok_ = ok_ && at_ > start;
        }
        return v;
    }

    // Items separated by commas up to `close`; the opening bracket is at at_.
    template <class Item>
    void sequence(char close, Item item) {
        ++at_;
        skip_space();
        if (at_ < text_.size() && text_[at_] == close) {
            ++at_;
            return;
        }
        // An item must follow a comma: in "[1,]" the second item starts at the bracket, finds no
        // digit and fails.
        while (ok_) {
            item();
            skip_space();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            expect(close);
            return;
        }
    }

    void expect(char ch) {
        skip_space();
        ok_ = ok_ && at_ < text_.size() && text_[at_] == ch;
        if (ok_) {
            ++at_;
        }
    }

    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                      text_[at_] == '\r' || text_[at_] == '\t')) {
            ++at_;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace hash2_test

#endif  // HASH2_TESTS_JSON_VALUE_HPP
