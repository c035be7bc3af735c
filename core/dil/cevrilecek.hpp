// The markers of Turkish texts that reach the lookup only later: a label
// table, a message the host sends and the viewer translates whole with
// `cevir_ileti`. They change nothing at run time and need no library, so any
// module, and a public header, marks its texts without linking core_dil; the
// dictionary check reads them as keys.
#pragma once

namespace norvale::dil {

// A whole text, or the template "<prefix>: {}" of a message filled later.
consteval const char* cevrilecek(const char* metin) { return metin; }

// The prefix of a message built as "<prefix>: <detail>", such as an error
// wrapping its cause; the key is "<prefix>: {}".
consteval const char* cevrilecek_onek(const char* onek) { return onek; }

// A detail that is filled into `kalip` at run time but has words of its own,
// so the dictionary holds the whole message: the key is `kalip` with the
// detail in its "{}".
consteval const char* cevrilecek_ayrinti(const char* kalip, const char* ayrinti) {
    static_cast<void>(kalip);
    return ayrinti;
}

}  // namespace norvale::dil
