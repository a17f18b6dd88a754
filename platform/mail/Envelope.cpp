/*
 * Reads the SMTP envelope back from rendered message data. headerFields collects the header's
 * fields by lower-case name; envelopeOfMessage takes From, To and Cc from it and passes each
 * through mailboxesOfAddressList, which strips comments, splits the list into elements at
 * top-level commas and semicolons, drops group names, extracts each element's mailbox and checks
 * it with checkMailbox. The first failing check ends the whole read with its error.
 */
#include "platform/mail/Envelope.h"

#include <algorithm>
#include <map>

#include "platform/mail/Address.h"

namespace platform::mail {

namespace {

std::string lowercase(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    auto start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return {};
    auto end = text.find_last_not_of(kBlanks);
    return text.substr(start, end - start + 1);
}

// The header's fields by lower-case name, unfolded, values of repeated fields
// joined by ",".
std::map<std::string, std::string> headerFields(std::string_view data) {
    std::map<std::string, std::string> fields;
    std::string name;
    std::string value;
    auto keep = [&] {
        if (name.empty()) return;
        // operator[] creates the entry on first sight; a repeated field adds a comma, so To lines
        // " a@x" and " b@y" become " a@x, b@y", one address list.
        auto& kept = fields[lowercase(name)];
        kept += kept.empty() ? value : "," + value;
        name.clear();
        value.clear();
    };
    std::size_t position = 0;
    while (position < data.size()) {
        auto end = data.find('\n', position);
        std::string_view line = data.substr(
            position, end == std::string_view::npos ? std::string_view::npos : end - position);
        position = end == std::string_view::npos ? data.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;  // the blank line before the body
        if (line.front() == ' ' || line.front() == '\t') {
            // Unfolding: the continuation keeps its leading blank and is joined to the value
            // without the line break.
            value += line;
            continue;
        }
        // The pending field is stored before any non-continuation line, so a line without a colon
        // still ends it but starts no new field.
        keep();
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        name = trimmed(line.substr(0, colon));
        value = line.substr(colon + 1);
    }
    keep();
    return fields;
}

// The text without comments; quoted strings and their escapes stay as they are.
std::string withoutComments(std::string_view text) {
    std::string result;
    int depth = 0;
    bool inQuote = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Escapes count only inside a quote or a comment; inside a comment the pair is dropped, so
        // an escaped parenthesis changes no depth.
        if (c == '\\' && i + 1 < text.size() && (inQuote || depth > 0)) {
            if (depth == 0) result += text.substr(i, 2);
            ++i;
            continue;
        }
        if (depth > 0) {
            if (c == '(') ++depth;
            if (c == ')') --depth;
            continue;
        }
        if (c == '"') inQuote = !inQuote;
        if (c == '(' && !inQuote) {
            // A comment becomes one space so the words on either side stay apart; nesting is
            // counted, so "a@x (Jane (J.) Doe)" becomes "a@x" and two spaces. An unclosed "("
            // drops the rest of the text.
            depth = 1;
            result += ' ';
            continue;
        }
        result += c;
    }
    return result;
}

// The mailbox of one list element: inside its angle brackets (without a
// source route), or the element itself.
std::string mailboxOfElement(std::string_view element) {
    bool inQuote = false;
    for (std::size_t i = 0; i < element.size(); ++i) {
        char c = element[i];
        if (c == '\\' && inQuote) {
            ++i;
        } else if (c == '"') {
            inQuote = !inQuote;
        } else if (c == '<' && !inQuote) {
            // Without a ">" the mailbox runs to the end of the element.
            auto close = element.find('>', i);
            std::string_view inside = element.substr(
                i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
            // A source route ends at its last colon: "<@a,@b:x@y>" gives "x@y".
            if (auto route = inside.rfind(':'); route != std::string_view::npos)
                inside = inside.substr(route + 1);
            return std::string(trimmed(inside));
        }
    }
    return std::string(trimmed(element));
}

}  // namespace

Result<std::vector<std::string>, MailError> mailboxesOfAddressList(std::string_view value,
                                                                   std::string_view role) {
    std::string text = withoutComments(value);
    // Starts with one empty element, so an empty list yields no mailbox and no error.
    std::vector<std::string> elements(1);
    bool inQuote = false;
    bool inAngle = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && inQuote && i + 1 < text.size()) {
            elements.back() += text.substr(i, 2);
            ++i;
            continue;
        }
        // Inside angle brackets a quote is kept as text and starts no quoted string.
        if (c == '"' && !inAngle) inQuote = !inQuote;
        if (!inQuote) {
            if (c == '<') inAngle = true;
            if (c == '>') inAngle = false;
            if (!inAngle && (c == ',' || c == ';')) {
                elements.emplace_back();
                continue;
            }
            // "group name:" starts a group; its members are the elements that follow.
            if (!inAngle && c == ':') {
                // Clearing drops the group's name; its ";" ends the last member. "Team: a@x, "B"
                // <b@y>;" yields " a@x", " "B" <b@y>" and an empty element that the loop below
                // skips.
                elements.back().clear();
                continue;
            }
        }
        elements.back() += c;
    }
    std::vector<std::string> mailboxes;
    for (const auto& element : elements) {
        // Skipping blank elements lets "a@x,,b@y" and an empty group such as "none:;" through.
        if (trimmed(element).empty()) continue;
        std::string mailbox = mailboxOfElement(element);
        if (auto checked = checkMailbox(mailbox, role); !checked) return checked.error();
        mailboxes.push_back(std::move(mailbox));
    }
    return mailboxes;
}

Result<Envelope, MailError> envelopeOfMessage(std::string_view data) {
    auto fields = headerFields(data);
    auto field = [&](const char* name) {
        auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
    };
    auto from = mailboxesOfAddressList(field("from"), "From");
    if (!from) return from.error();
    // No From and several From mailboxes get distinct messages; the count is taken after comments
    // and group names are gone.
    if (from->size() != 1)
        return MailError{MailError::Kind::invalidMessage, 0, 0,
                         from->empty() ? "the message has no From"
                                       : "the message's From holds more than one address"};
    Envelope envelope{from->front(), {}};
    for (auto [name, role] : {std::pair{"to", "To"}, std::pair{"cc", "Cc"}}) {
        auto mailboxes = mailboxesOfAddressList(field(name), role);
        if (!mailboxes) return mailboxes.error();
        // Recipients are appended without removing duplicates, so a mailbox in both To and Cc
        // appears twice.
        envelope.recipients.insert(envelope.recipients.end(), mailboxes->begin(), mailboxes->end());
    }
    if (envelope.recipients.empty())
        return MailError{MailError::Kind::invalidMessage, 0, 0, "the message has no recipient"};
    return envelope;
}

}  // namespace platform::mail
