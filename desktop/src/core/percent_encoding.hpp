#pragma once

#include <string>
#include <string_view>

namespace qv::inline core {

// The percent-encode sets of the WHATWG URL Standard. Each one holds the C0 controls and every
// byte above 0x7E, plus the characters listed.
enum class EncodeSet {
    c0_control,    // nothing more (opaque paths and hosts)
    fragment,      // space " < > `
    query,         // space " # < >
    special_query, // the query set and '
    path,          // the query set and ? ^ ` { }
    userinfo,      // the path set and / : ; = @ [ \ ] |
    form,          // all but ASCII letters, digits and * - . _
    path_segment,  // all but ASCII letters, digits, - . _ ~ ! $ & ' ( ) * + , ; = : @
    unreserved,    // all but ASCII letters, digits, - . _ ~
};

// Appends `bytes` to `out`, each byte of the set written "%XX" (upper-case hex). With
// `space_as_plus`, a space is written "+" instead.
void percent_encode_append(std::string_view bytes, EncodeSet set, std::string& out,
                           bool space_as_plus = false);

// One path segment of a request address: a segment "." or ".." is written all encoded, so that
// an identifier from outside stays one segment and never climbs the path.
std::string encode_path_segment(std::string_view segment);

// Resolves every "%XX"; a "%" not followed by two hex digits stays as it is. The result may be
// invalid UTF-8.
std::string percent_decode(std::string_view bytes);

} // namespace qv::inline core
