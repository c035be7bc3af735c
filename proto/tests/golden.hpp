// Hand-written encodings of one value per interesting case of every message
// family and framed record, shared by the codec tests and the fuzzers' seed
// corpora. The bytes are written out from the wire layouts, never produced by
// the encoder under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "proto/belge.hpp"
#include "proto/rendezvous.hpp"
#include "proto/session.hpp"
#include "proto/streams.hpp"

namespace norvale::proto::golden {

template <class T>
struct Golden {
    const char* name;
    T value;
    Bytes bytes;
};

// The bytes of an ASCII or UTF-8 literal, without its length.
inline Bytes utf8(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline std::vector<Golden<ViewerMsg>> viewer_msgs() {
    using namespace viewer_msg;
    return {
        {"hello with password",
         Hello{6, "ab", Platform::Windows, Spake{{1, 2, 3}}},
         {0x00, 0x06, 0x02, 'a', 'b', 0x01, 0x00, 0x03, 0x01, 0x02, 0x03}},
        {"hello without password", Hello{2, "", Platform::Windows, NoPassword{}}, {0x00, 0x02, 0x00, 0x01, 0x01}},
        {"auth confirm", AuthConfirm{{0xAB, 0xCD}}, {0x01, 0x02, 0xAB, 0xCD}},
        {"start video", StartVideo{{0, 60, Quality::High, 1920, true}}, {0x02, 0x00, 0x3C, 0x02, 0x80, 0x0F, 0x01}},
        {"update video", UpdateVideo{{1, 30, Quality::Speed, 0, false}}, {0x03, 0x01, 0x1E, 0x00, 0x00, 0x00}},
        {"pointer move",
         Input{input::PointerMove{1.0f, 0.5f}},
         {0x04, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F}},
        {"button",
         Input{input::Button{PointerButton::Extra2, true, 0.0f, 1.0f}},
         {0x04, 0x01, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F}},
        {"scroll", Input{input::Scroll{-1.0f, 2.0f}}, {0x04, 0x02, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0x40}},
        {"key 100", Input{input::Key{KeyCode::MediaStop, true}}, {0x04, 0x03, 0x64, 0x01}},
        {"text input", Input{input::Text{"ğ"}}, {0x04, 0x04, 0x02, 0xC4, 0x9F}},
        {"release held", Input{input::ReleaseHeld{}}, {0x04, 0x05}},
        {"frame ack", FrameAck{300, 0}, {0x05, 0xAC, 0x02, 0x00}},
        {"keyframe request", KeyframeRequest{}, {0x06}},
        {"clipboard text", ClipboardText{"hi"}, {0x07, 0x02, 'h', 'i'}},
        {"restart", SystemCommand{SystemAction::Restart}, {0x08, 0x02}},
        {"transfer result", TransferResult{9, true, "ok"}, {0x09, 0x09, 0x01, 0x02, 'o', 'k'}},
        {"ping max", Ping{0xFFFFFFFFFFFFFFFF}, {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"goodbye", Goodbye{}, {0x0B}},
        {"clipboard files request", ClipboardFilesRequest{}, {0x0C}},
        {"resize", Resize{1280, 720}, {0x0D, 0x80, 0x0A, 0xD0, 0x05}},
        {"audio request", AudioRequest{true, false}, {0x0E, 0x01, 0x00}},
        {"list dir empty path", ListDir{1, ""}, {0x0F, 0x01, 0x00}},
        {"new folder", FileOp{7, file_op::NewFolder{"a", "b"}}, {0x10, 0x07, 0x00, 0x01, 'a', 0x01, 'b'}},
        {"rename", FileOp{7, file_op::RenameItem{"a", "b"}}, {0x10, 0x07, 0x01, 0x01, 'a', 0x01, 'b'}},
        {"trash", FileOp{8, file_op::Trash{"x"}}, {0x10, 0x08, 0x02, 0x01, 'x'}},
        {"download", Download{2, "x", 5}, {0x11, 0x02, 0x01, 'x', 0x05}},
    };
}

inline std::vector<Golden<HostMsg>> host_msgs() {
    using namespace host_msg;
    return {
        {"auth reply", AuthReply{{0x53}}, {0x00, 0x01, 0x53}},
        {"awaiting approval", AwaitingApproval{}, {0x01}},
        {"accepted without confirmation",
         Accepted{std::nullopt, "h", Platform::Windows, {DisplayInfo{0, "M", 1920, 1080, true}}, ""},
         {0x02, 0x00, 0x01, 'h', 0x01, 0x01, 0x00, 0x01, 'M', 0x80, 0x0F, 0xB8, 0x08, 0x01, 0x00}},
        {"accepted with confirmation",
         Accepted{Bytes{0xAA}, "", Platform::MacOs, {}, ""},
         {0x02, 0x01, 0x01, 0xAA, 0x00, 0x00, 0x00, 0x00}},
        {"denied", Denied{"no"}, {0x03, 0x02, 'n', 'o'}},
        {"stream size", StreamSize{1920, 1080, 1}, {0x04, 0x80, 0x0F, 0xB8, 0x08, 0x01}},
        {"clipboard text", ClipboardText{""}, {0x05, 0x00}},
        {"transfer result", TransferResult{1, false, "x"}, {0x06, 0x01, 0x00, 0x01, 'x'}},
        {"pong", Pong{128}, {0x07, 0x80, 0x01}},
        {"notice", Notice{"n"}, {0x08, 0x01, 'n'}},
        {"spare text", SpareText{"s"}, {0x09, 0x01, 's'}},
        {"clipboard files offer", ClipboardFilesOffer{{"a"}, 3}, {0x0A, 0x01, 0x01, 'a', 0x03}},
        {"host info", HostInfo{6, true}, {0x0B, 0x06, 0x01}},
        {"permissions",
         Permissions{{true, true, true, true, true, true, true, false}},
         {0x0C, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00}},
        {"microphone state", MicrophoneState{true}, {0x0D, 0x01}},
        {"listing of roots only", DirListing{5, "", "", {}, {RootEntry{"/home/u", "Ana klasör"}}, false},
         cat({{0x0E, 0x05, 0x00, 0x00, 0x00, 0x01, 0x07}, utf8("/home/u"), {0x0B}, utf8("Ana klasör"), {0x00}})},
        {"listing with an entry",
         DirListing{6, "/d", "/", {DirEntry{"f", 10, false, 200}}, {}, true},
         {0x0E, 0x06, 0x02, '/', 'd', 0x01, '/', 0x01, 0x01, 'f', 0x0A, 0x00, 0xC8, 0x01, 0x00, 0x01}},
        {"request result", RequestResult{1, true, "Tamam"}, {0x0F, 0x01, 0x01, 0x05, 'T', 'a', 'm', 'a', 'm'}},
    };
}

inline std::vector<Golden<ClientMsg>> client_msgs() {
    using namespace client_msg;
    SocketAddrV6 loopback6{{}, 80};
    loopback6.ip[15] = 1;
    return {
        {"register without key", Register{"123456789", "s", std::nullopt, "pc", "Windows", 6},
         cat({{0x00, 0x09}, utf8("123456789"), {0x01, 's', 0x00, 0x02, 'p', 'c', 0x07}, utf8("Windows"), {0x06}})},
        {"register with key",
         Register{"1", "", std::string("k"), "", "", 6},
         {0x00, 0x01, '1', 0x00, 0x01, 0x01, 'k', 0x00, 0x00, 0x06}},
        {"connect", Connect{"123", std::nullopt, "v", 6}, {0x01, 0x03, '1', '2', '3', 0x00, 0x01, 'v', 0x06}},
        {"candidates v4 and v6",
         Candidates{7, {SocketAddrV4{{127, 0, 0, 1}, 65535}, loopback6}},
         {0x02, 0x07, 0x02, 0x00, 127, 0, 0, 1, 0xFF, 0xFF, 0x03, 0x01, 0, 0,   0,
          0,    0,    0,    0,    0,   0, 0, 0, 0,    0,    0,    0,    1, 0x50}},
        {"incoming failed", IncomingFailed{1, "e"}, {0x03, 0x01, 0x01, 'e'}},
        {"keep alive", KeepAlive{}, {0x04}},
        {"sign-in probe", SignIn{std::nullopt, false, "", "", "", ""}, {0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"sign-in start", SignInStart{"i"}, {0x06, 0x01, 'i'}},
        {"document request", DocumentRequest{"j", "1", "F"}, {0x07, 0x01, 'j', 0x01, '1', 0x01, 'F'}},
        {"spare request", SpareRequest{""}, {0x08, 0x00}},
        {"empty book push", DefterPush{"t", 1, {}, {}}, {0x09, 0x01, 't', 0x01, 0x00, 0x00}},
        {"online query", OnlineQuery{std::string("k"), {"1"}}, {0x0A, 0x01, 0x01, 'k', 0x01, 0x01, '1'}},
        {"sign out", SignOut{"j"}, {0x0B, 0x01, 'j'}},
    };
}

inline std::vector<Golden<ServerMsg>> server_msgs() {
    using namespace server_msg;
    return {
        {"registered", Registered{""}, {0x00, 0x00}},
        {"server error", ServerError{"x"}, {0x01, 0x01, 'x'}},
        {"incoming request", IncomingRequest{1, "v", 80}, {0x02, 0x01, 0x01, 'v', 0x50}},
        {"connect accepted", ConnectAccepted{1, 24316}, {0x03, 0x01, 0xFC, 0xBD, 0x01}},
        {"connect failed", ConnectFailed{"f"}, {0x04, 0x01, 'f'}},
        {"peer candidates without public address",
         PeerCandidates{3, std::nullopt, {SocketAddrV4{{127, 0, 0, 1}, 80}}},
         {0x05, 0x03, 0x00, 0x01, 0x00, 127, 0, 0, 1, 0x50}},
        {"peer candidates with public address",
         PeerCandidates{3, SocketAddrV4{{127, 0, 0, 2}, 1}, {}},
         {0x05, 0x03, 0x01, 0x00, 127, 0, 0, 2, 0x01, 0x00}},
        {"spare reply", SpareReply{}, {0x06}},
        {"support key", SupportKey{{0xAA, 0xBB}, {"s"}}, {0x07, 0x02, 0xAA, 0xBB, 0x01, 0x01, 's'}},
        {"signed in",
         SignedIn{true, "", "j", "A", "u", KurumRolu::Destek, {"e"}, {GirisYontemi::Parola, GirisYontemi::Tarayici}, 5},
         {0x08, 0x01, 0x00, 0x01, 'j', 0x01, 'A', 0x01, 'u', 0x01, 0x01, 0x01, 'e', 0x02, 0x00, 0x01, 0x05}},
        {"sign-in pending", SignInPending{"a", "b", "c", 0}, {0x09, 0x01, 'a', 0x01, 'b', 0x01, 'c', 0x00}},
        {"document reply",
         DocumentReply{ErisimBelgesi{{0x01}, {0x02, 0x03}}, ""},
         {0x0A, 0x01, 0x01, 0x01, 0x02, 0x02, 0x03, 0x00}},
        {"document refused", DocumentReply{std::nullopt, "yok"}, {0x0A, 0x00, 0x03, 'y', 'o', 'k'}},
        {"book state", DefterState{1, {}, {"k"}}, {0x0B, 0x01, 0x00, 0x01, 0x01, 'k'}},
        {"book sync reply",
         DefterSyncReply{true, 2, false, "", {DefterKaydi{"k", "a", "h", "n", {"x"}, "g", "e", 9, "y"}}},
         {0x0C, 0x01, 0x02, 0x00, 0x00, 0x01, 0x01, 'k',  0x01, 'a',  0x01, 'h',
          0x01, 'n',  0x01, 0x01, 'x',  0x01, 'g',  0x01, 'e',  0x09, 0x01, 'y'}},
        {"empty online list", OnlineList{{}}, {0x0D, 0x00}},
    };
}

inline std::vector<Golden<ClipboardFileList>> clipboard_file_lists() {
    return {
        {"no roots, no entries", ClipboardFileList{5, FileListKind::ClipboardFiles, {}, {}}, {0x05, 0x00, 0x00, 0x00}},
        {"folder and file",
         ClipboardFileList{
             1, FileListKind::SendFiles, {"d"}, {FileListEntry{"d", 0, true}, FileListEntry{"d/f", 3, false}}},
         {0x01, 0x01, 0x01, 0x01, 'd', 0x02, 0x01, 'd', 0x00, 0x01, 0x03, 'd', '/', 'f', 0x03, 0x00}},
    };
}

inline std::vector<Golden<DeviceProof>> device_proofs() {
    return {
        {"device proof",
         DeviceProof{{0x01}, {0x02}, "v", {true, true, false, true, true, true, true, true}},
         {0x01, 0x01, 0x01, 0x02, 0x01, 'v', 0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01}},
    };
}

inline std::vector<Golden<VideoHeader>> video_headers() {
    return {
        {"first key frame",
         VideoHeader{1, 1920, 1080, true, 128, 5000, VideoCodec::H264},
         {0x01, 0x80, 0x0F, 0xB8, 0x08, 0x01, 0x80, 0x01, 0x88, 0x27, 0x00}},
    };
}

inline std::vector<Golden<BelgeIcerigi>> belge_icerikleri() {
    return {
        {"support document",
         BelgeIcerigi{1, "u", "A", KurumRolu::Destek, "123", "AB", 10, 300, "s"},
         {0x01, 0x01, 'u', 0x01, 'A', 0x01, 0x03, '1', '2', '3', 0x02, 'A', 'B', 0x0A, 0xAC, 0x02, 0x01, 's'}},
    };
}

}  // namespace norvale::proto::golden
