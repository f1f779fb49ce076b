/*
 * Drives one flashing run of an H8/3069 modem over a serial port on one of two paths. On the boot
 * path the chip's boot program is synchronised, answers its inquiry and selection commands,
 * switches bit rate and erases the whole flash. On the update path the firmware's flash mode is
 * asked for, a RAM loader is sent (except for OEM) and the loader erases only the blocks the
 * program needs. Both paths then stream checksummed program frames. CMassFlash_3069::Run validates
 * the loader and image, then hands a private Session the serial link; every Session step shares
 * one reply buffer and returns an h3069result code.
 */
#include "flash/massflash_3069.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/crc16.h"
#include "flash/loaders.h"
#include "flash/massflash.h"
#include "flash/massflashcommon.h"

namespace kelmor::flash {

namespace {

constexpr uint8_t kAck = 0x06, kEnq = 0x05, kUpdateEnd = 0xFE;

// Two's-complement checksum: appended to a frame it makes all bytes sum to 0 mod 256. For {0x58,
// 0x01, 0x00} the sum is 0x59 and the result is 0x100 - 0x59 = 0xA7; a sum that is already 0 mod
// 256 gives 0x100, which the cast turns into 0.
uint8_t Sum(const std::vector<uint8_t>& bytes) {
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    return static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

std::vector<uint8_t> WithSum(std::vector<uint8_t> bytes) {
    bytes.push_back(Sum(bytes));
    return bytes;
}

bool Contains(const std::string& text, std::string_view token) {
    return text.find(token) != std::string::npos;
}

// A reply of the command protocol is complete when its form says so: ACK alone, an error code
// after an error response, an inquiry answer by its size byte. Anything else ends when the
// line goes quiet.
bool ReplyComplete(const uint8_t* r, int count) {
    // Inquiry replies (0x30-0x37) are complete after command byte, size byte, size data bytes and
    // a checksum; a size byte of 4 needs 7 bytes. Other bytes with the high bit set are error
    // responses complete at two bytes. 0xE6 and 0xFF also have the high bit set but are caught
    // first as one-byte replies.
    if (count < 1) return false;
    switch (r[0]) {
        case 0x06:
        case 0xE6:
        case 0xFF:
            return true;
        case 0x30:
        case 0x31:
        case 0x32:
        case 0x37:
            return count >= 2 && count >= 3 + r[1];
        default:
            return (r[0] & 0x80) ? count >= 2 : false;
    }
}

}  // namespace

// Owns the serial port for one run and keeps the step state in reply_ and loaderCrc_. Each step
// overwrites reply_, so a step may only read reply bytes it collected itself; SendLoader must run
// before StartLoader so that loaderCrc_ is set.
class CMassFlash_3069::Session {
  public:
    explicit Session(CMassFlash_3069& e)
        : e_(e),
          serial_(e.link),
          clock_(e.link.ClockOrReal()),
          prompter_(e.link.PrompterOrDefault()),
          reply_(2048, 0) {}

    int Run();
    void Close() { serial_.Close(); }
    bool Lost() const { return serial_.Lost(); }

  private:
    // A device that went away stops the run at the same points as the user's interrupt.
    bool Aborted() const { return e_.abort.load() || serial_.Lost(); }
    // Advances the boot path's command-step bar, capped at 8 to match LoaderSteps on that path.
    void Step() {
        int v = std::min(e_.loaderProgress.load() + 1, 8);
        e_.loaderProgress.store(v);
        if (e_.observer) e_.observer->LoaderProgress(v);
    }
    // Only the first ten bytes are cleared before a command, so older bytes past them can remain;
    // callers read reply bytes 0-7 only.
    void ClearTen() { std::fill_n(reply_.begin(), 10, 0); }
    void ClearAll() { std::fill(reply_.begin(), reply_.end(), 0); }
    int Write(const std::vector<uint8_t>& bytes) {
        return serial_.Write(bytes.data(), static_cast<int>(bytes.size()));
    }
    // Waits up to 1000 x 10 ms for a reply and reads it (at most limit bytes).
    int Collect(int limit);
    // Sends a command, collects its reply; true when the first reply byte is expected.
    bool Command(const std::vector<uint8_t>& bytes, uint8_t expected, int limit = 1023) {
        Write(bytes);
        ClearTen();
        Collect(limit);
        return reply_[0] == expected;
    }
    // The first reply byte as the result, 101 when nothing (or only a zero) came.
    int FailWithReply() const { return reply_[0] != 0 ? reply_[0] : h3069result::kNoReply; }
    // An error response 0xBF carries its error code in the second byte, shown as a number.
    void BfRule() {
        // Skipped once the run is interrupted or the device is lost, so no window appears during
        // teardown.
        if (reply_[0] == 0xBF && !Aborted()) prompter_.Message(std::to_string(reply_[1]));
    }
    // Runs only when nothing came; the reads go to byte 1, leaving byte 0 for the command's own
    // reply.
    void WaitLateReply() {
        if (reply_[0] != 0) return;
        for (int round = 0; round < 1000 && reply_[0] == 0 && !Aborted(); ++round)
            serial_.ReadTimed(reply_.data() + 1, 10, 10);
    }
    int FlashModeRequest();
    int Synchronise();
    int SendLoader();
    int StartLoader();
    int UpdateCommands();
    int BootCommands();
    int Program();

    // Engine whose run record the session reads and whose progress, flashErased and abort fields
    // it shares with the caller's thread.
    CMassFlash_3069& e_;
    CDirectSerial serial_;
    platform::Clock& clock_;
    platform::Prompter& prompter_;
    // 2048 bytes, the upper bound of every read in the session.
    std::vector<uint8_t> reply_;
    // CRC of the loader image sent, checked against the loader's own report in StartLoader; stays
    // 0 on the OEM path, where StartLoader skips the check.
    uint16_t loaderCrc_ = 0;
};

// Polls byte by byte in rounds of 10 ms, at most 1000 rounds (about 10 s plus the 5 ms pauses). It
// stops when the reply's form is complete, when limit bytes arrived, on abort or device loss, or
// at the first empty read after data. It returns the byte count; callers mostly look at reply_
// instead.
int CMassFlash_3069::Session::Collect(int limit) {
    int count = 0;
    // The clamp keeps a large limit from writing past the buffer.
    limit = std::min(limit, static_cast<int>(reply_.size()));
    for (int round = 0; round < 1000 && count < limit && !Aborted(); ++round) {
        if (ReplyComplete(reply_.data(), count)) break;
        uint8_t b = 0;
        if (serial_.ReadTimed(&b, 1, 10) > 0) {
            if (count == 0 && b == 0) continue;  // no reply starts with 0: late sync answers
            reply_[static_cast<size_t>(count++)] = b;
            clock_.Sleep(5);
        } else if (count > 0) {
            break;  // the line went quiet after the reply
        }
    }
    return count;
}

// Asks the running firmware for flash mode and judges its text answer. The answer is read for 300
// ms, then by up to 35 further 200 ms reads while data keeps coming. The tokens found decide
// between refusal (97), wrong modem type (85) and going on. With h8_3069Warning set, two older
// answers are put to the user instead of refused.
int CMassFlash_3069::Session::FlashModeRequest() {
    using namespace h3069result;
    detail::WriteText(serial_, e_.oem ? "QVFLOEM" : "QVFLASH");
    std::fill_n(reply_.begin(), 1024, 0);
    clock_.Sleep(500);
    int n = serial_.ReadTimed(reply_.data(), 2047, 300);
    int length = 0;
    for (int reads = 0; n > 0 && reads < 35; ++reads) {
        clock_.Sleep(50);
        length += n;
        n = serial_.ReadTimed(reply_.data() + length, 2047 - length, 200);
    }
    std::string answer = detail::ReplyText(reply_.data(), 2047);
    if (answer.empty()) return kNoModem;

    bool oldFirmwareAccepted = false;
    auto ask = [&](const char* text) {
        // Once the user has interrupted, no question is put to them any more.
        if (Aborted()) return false;
        platform::Prompt q{text, kFlashErrorCaption, platform::Icon::Warning,
                           platform::Buttons::YesNo, platform::Answer::No};
        return prompter_.Ask(q) == platform::Answer::Yes;
    };
    if (Contains(answer, "FLASH OK")) {
        // Without the warning option an old "FLASH OK" answer means the wrong processor and ends
        // the run at once.
        if (!e_.h8_3069Warning) return kWrongModemType;
        if (!ask("You try to flash H8/3069 software to modem"
                 "\r\nwhich contains H8/3048 prosessor !!!"
                 "\r\nYou may continue, if you are upgrading from"
                 "\r\nH8/3069 sw 3.00 to 3.01. SW 3.00 Replies old FLASH OK"
                 "\r\n\r\nContinue anyway ?"))
            return kWrongModemType;
        oldFirmwareAccepted = true;
    }
    bool oldNmsAccepted = false;
    if (e_.h8_3069Warning && e_.nms && Contains(answer, "H3069 OK")) {
        if (!ask("You try to flash NMS software to modem"
                 "\r\nwhich contains old portable code !!!"
                 "\r\nYou may continue, if you are upgrading from"
                 "\r\nNMS sw 0.23 to newer. SW 0.23 Replies old H3069 OK"
                 "\r\n\r\nContinue anyway ?"))
            return kWrongModemType;
        oldNmsAccepted = true;
    }
    // NMS firmware answers with one of three model tokens; any of them satisfies the NMS check
    // below.
    bool nmsToken = Contains(answer, "HQ7XNMS+") || Contains(answer, "HQ7XUHF+") ||
                    Contains(answer, "HQ7XVHF+");
    // plain means neither NMS nor OEM; nmsRun means NMS without OEM. A model of kModelUnchecked
    // matches none of the model rules below, so only the token check applies to it.
    bool plain = !e_.nms && !e_.oem, nmsRun = e_.nms && !e_.oem;
    // A user who accepted the old "FLASH OK" of firmware 3.00 has said the modem is right.
    if (plain && !Contains(answer, "H3069 OK") && !oldFirmwareAccepted) return kFlashModeRefused;
    if (nmsRun && !oldNmsAccepted && !nmsToken) return kFlashModeRefused;
    // A VHF file is refused by a modem reporting UHF, and the reverse on the next line.
    if (nmsRun && e_.model == kModelVhf && Contains(answer, "HQ7XUHF+")) return kFlashModeRefused;
    if (nmsRun && e_.model == kModelUhf && Contains(answer, "HQ7XVHF+")) return kFlashModeRefused;
    if (nmsRun && e_.model == kModelNone &&
        (!Contains(answer, "HQ7XVHF+") || !Contains(answer, "HQ7XUHF+")))
        return kFlashModeRefused;
    // OEM runs need "H8OEM OK" whatever else the answer holds.
    if (e_.oem && !Contains(answer, "H8OEM OK")) return kFlashModeRefused;
    clock_.Sleep(50);
    return kOk;
}

// Synchronises with the chip by sending single 0x00 bytes, up to 301 of them, each followed by a
// 50 ms read, until one byte comes back. That byte must be 0x00; 0x55 then ends the
// synchronisation.
int CMassFlash_3069::Session::Synchronise() {
    using namespace h3069result;
    detail::Drain(serial_, clock_, 2047, 10);
    // Filled with 1 so that a read which stores nothing cannot pass the 0x00 test below.
    std::fill_n(reply_.begin(), 10, 1);
    int failed = 0;
    bool got = false;
    for (int attempt = 0; attempt < 301; ++attempt) {
        if (Aborted()) return kInterrupted;
        uint8_t zero = 0x00;
        serial_.Write(&zero, 1);
        clock_.Sleep(3);
        if (serial_.ReadTimed(reply_.data(), 1, 50) > 0) {
            got = true;
            break;
        }
        ++failed;
    }
    // A reply on the last attempt leaves failed at 300, which is also refused.
    if (failed >= 300 || !got || reply_[0] != 0x00) return kNoModem;
    if (Aborted()) return kInterrupted;
    uint8_t end = 0x55;
    serial_.Write(&end, 1);
    ClearAll();
    return kOk;
}

// Announces the loader length high byte first, each byte echoed, then sends the loader in chunks
// of up to 32 bytes. Each chunk must come back unchanged. A 1000-byte loader goes as 31 chunks of
// 32 and one of 8.
int CMassFlash_3069::Session::SendLoader() {
    using namespace h3069result;
    // Empties the line of leftover bytes before the length echo is read, at most 1000 reads.
    for (int round = 0; round < 1000 && serial_.ReadTimed(reply_.data(), 1023, 10) > 0; ++round)
        clock_.Sleep(2);
    uint8_t high = static_cast<uint8_t>(e_.loaderLength >> 8);
    uint8_t low = static_cast<uint8_t>(e_.loaderLength & 0xFF);
    serial_.Write(&high, 1);
    if (serial_.ReadTimed(reply_.data(), 1023, 50) < 1 || reply_[0] != high) return kNoResponse;
    serial_.Write(&low, 1);
    if (serial_.ReadTimed(reply_.data(), 1, 50) != 1 || reply_[0] != low) return kNoResponse;
    if (Aborted()) return kInterrupted;
    loaderCrc_ = core::Mcrf4xxCrc(e_.loader.data(), e_.loaderLength);
    for (uint32_t sent = 0; sent < e_.loaderLength;) {
        int n = static_cast<int>(std::min<uint32_t>(32, e_.loaderLength - sent));
        detail::Drain(serial_, clock_, 1023, 10);
        if (serial_.Write(e_.loader.data() + sent, n) != n) return kLoaderNoEcho;
        clock_.Sleep(50);
        // The timeout grows with the chunk: 32 bytes allow 32 x 100 + 150 = 3350 ms.
        if (serial_.ReadTimed(reply_.data(), n, n * 100 + 150) != n) return kLoaderNoEcho;
        if (std::memcmp(reply_.data(), e_.loader.data() + sent, static_cast<size_t>(n)) != 0)
            return kLoaderWrongEcho;
        sent += static_cast<uint32_t>(n);
        // Loader progress counts bytes sent, matching LoaderSteps on the update path.
        e_.loaderProgress.store(static_cast<int32_t>(std::min(sent, e_.loaderLength)));
        if (e_.observer) e_.observer->LoaderProgress(e_.loaderProgress.load());
        if (Aborted()) return kInterrupted;
    }
    return kOk;
}

// Switches the host to the speed mode's rate, then sends ENQ with 2 ms reads until the loader
// answers ACK, at most 50 times. Except on the OEM path the loader then sends two CRC bytes, high
// byte first, that must equal loaderCrc_.
int CMassFlash_3069::Session::StartLoader() {
    using namespace h3069result;
    if (e_.observer) e_.observer->FlashingBegun();
    clock_.Sleep(100);
    ClearAll();
    // The loader runs at this rate from here on; 9600 bit/s was only used for sending it.
    serial_.SetBitRate(HostRateFor(e_.speedMode));
    int attempts = 0;
    do {
        uint8_t enq = kEnq;
        serial_.Write(&enq, 1);
        serial_.ReadTimed(reply_.data(), 1, 2);
        ++attempts;
    } while (reply_[0] != kAck && attempts < 50);
    if (attempts > 48) return kNoEnqReply;
    if (!e_.oem) {
        clock_.Sleep(100);
        if (serial_.ReadTimed(reply_.data(), 2, 100) != 2) return kNoLoaderCrc;
        if (Aborted()) return kInterrupted;
        if (((reply_[0] << 8) | reply_[1]) != loaderCrc_) return kWrongLoaderCrc;
    }
    return kOk;
}

// Erases through the loader. 0x48 starts erasing, then blocks are erased in kH83069Blocks order
// until they cover programSize, and block number 0xFF ends the sequence. For a programSize of
// 40000, blocks 0-7 cover 32768 bytes and block 8 brings the total to 65536, so nine erase frames
// are sent.
int CMassFlash_3069::Session::UpdateCommands() {
    // Set before the first command so that a device lost from here on is reported with the
    // erased-flash code.
    e_.flashErased.store(true);
    if (!Command({0x48}, kAck)) return FailWithReply();
    uint32_t erased = 0;
    for (size_t k = 0; k < kH83069Blocks.size() && erased < e_.programSize; ++k) {
        if (!Command(WithSum({0x58, 0x01, static_cast<uint8_t>(k)}), kAck)) return FailWithReply();
        erased += kH83069Blocks[k];
    }
    if (!Command(WithSum({0x58, 0x01, 0xFF}), kAck)) return FailWithReply();
    return h3069result::kOk;
}

// Walks the chip's boot program through eight numbered command steps, advancing the command bar
// after each. Every failed command returns its first reply byte, or 101 when nothing came. An 0xBF
// error response also shows its error code to the user.
int CMassFlash_3069::Session::BootCommands() {
    using namespace h3069result;
    // 1. Supported devices; the device code comes back in reply bytes 4-7.
    Write({0x20});
    ClearTen();
    Collect(1023);
    if (Aborted()) return kInterrupted;
    Step();
    // The device code from the inquiry reply is sent back in the selection command.
    std::vector<uint8_t> select{0x10, 0x04, reply_[4], reply_[5], reply_[6], reply_[7]};
    // 2. Device selection.
    if (!Command(WithSum(select), kAck)) {
        WaitLateReply();
        BfRule();
        return FailWithReply();
    }
    if (Aborted()) return kInterrupted;
    Step();
    // 3. Clock-mode inquiry.
    if (!Command(WithSum({0x21, 0x04, reply_[4], reply_[5], reply_[6], reply_[7]}), 0x31)) {
        BfRule();
        return FailWithReply();
    }
    if (Aborted()) return kInterrupted;
    Step();
    // 4-6.
    if (!Command(WithSum({0x11, 0x01, 0x00}), kAck)) return FailWithReply();
    if (Aborted()) return kInterrupted;
    Step();
    if (!Command({0x22}, 0x32)) return FailWithReply();
    if (Aborted()) return kInterrupted;
    Step();
    if (!Command({0x27}, 0x37)) return FailWithReply();
    if (Aborted()) return kInterrupted;
    Step();
    // 7. New bit rate.
    if (!Command(NewBitRateFrame(e_.speedMode, e_.crystal), kAck)) {
        // The error code can arrive late at the old rate; up to 1000 reads of 20 ms wait for the
        // second byte.
        for (int round = 0; round < 1000 && reply_[1] == 0; ++round)
            serial_.ReadTimed(reply_.data() + 1, 1, 20);
        BfRule();
        return FailWithReply();
    }
    // 8. Confirmation at the new rate.
    serial_.SetBitRate(HostRateFor(e_.speedMode));
    clock_.Sleep(1);
    if (Aborted()) return kInterrupted;
    Step();
    if (!Command({0x06}, kAck)) return FailWithReply();
    if (Aborted()) return kInterrupted;
    Step();
    // 9. Programming state: the boot program erases the whole flash.
    e_.flashErased.store(true);
    if (!Command({0x40}, kAck)) return FailWithReply();
    if (e_.observer) e_.observer->FlashingBegun();
    clock_.Sleep(20);
    if (Aborted()) return kInterrupted;
    return kOk;
}

// Enters programming with 0x43, then sends the image in frames of 0x50, a four-byte offset, high
// byte first, 128 data bytes and a checksum. OEM frames drop the offset and carry kOemPacketSize
// bytes, and progress then grows by 132 per frame. The end frame tells the chip no more data
// follows.
int CMassFlash_3069::Session::Program() {
    using namespace h3069result;
    if (!Command({0x43}, kAck)) {
        // A refused start is followed by emptying the line until a 100 ms read stays empty.
        for (int round = 0; round < 1000; ++round) {
            uint8_t b;
            if (serial_.ReadTimed(&b, 1, 100) == 0) break;
        }
        return FailWithReply();
    }
    const size_t body = e_.oem ? kOemPacketSize : 128;
    const int32_t step = e_.oem ? 132 : 128;
    std::vector<uint8_t> frame;
    // 1 command byte + 4 offset bytes + 128 data bytes + 1 checksum = 134, the largest plain
    // frame.
    frame.reserve(134);
    for (uint32_t offset = 0; offset < e_.programSize; offset += static_cast<uint32_t>(body)) {
        // At 9600 bit/s the frames take minutes: the user's interrupt is heard between them.
        if (Aborted()) return kInterrupted;
        frame.assign(1, 0x50);
        if (!e_.oem) {
            frame.push_back(static_cast<uint8_t>(offset >> 24));
            frame.push_back(static_cast<uint8_t>(offset >> 16));
            frame.push_back(static_cast<uint8_t>(offset >> 8));
            frame.push_back(static_cast<uint8_t>(offset));
        }
        // Run has already checked that whole frames fit in imageSize, so this read stays inside
        // the image.
        frame.insert(frame.end(), e_.image + offset, e_.image + offset + body);
        frame.push_back(Sum(frame));
        Write(frame);
        ClearTen();
        Collect(100);
        if (reply_[0] != kAck) {
            // Error 0xD0 is handled up to ten times. A missing error code is waited for first, and
            // a sum-check error (0x11) sends the same frame again. Any other code, or no ACK after
            // the tries, fails the run with 100.
            for (int tries = 0; tries < 10 && reply_[0] == 0xD0; ++tries) {
                if (reply_[1] == 0) {
                    clock_.Sleep(1);
                    for (int round = 0; round < 1000; ++round)
                        if (serial_.ReadTimed(reply_.data() + 1, 1, 100) == 0) break;
                }
                if (reply_[0] == 0xD0 && reply_[1] == 0x11) {  // sum-check error: send again
                    Write(frame);
                    ClearTen();
                    Collect(100);
                }
            }
            if (reply_[0] != kAck) return kPacketFailed;
        }
        e_.programProgress.fetch_add(step);
        if (e_.observer) e_.observer->ProgramProgress(e_.programProgress.load());
    }
    std::vector<uint8_t> end{0x50};
    if (e_.oem) {
        uint8_t r = e_.randomByte ? e_.randomByte() : TimeSeededRandomBytes()();
        auto bytes = OemEndFrameBytes(r);
        end.insert(end.end(), bytes.begin(), bytes.end());
    } else {
        // A plain end frame has the offset FF FF FF FF and no data.
        end.insert(end.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    }
    if (!Command(WithSum(end), kAck)) return kPacketFailed;
    return kOk;
}

// Opens the port at 9600 bit/s with 8 data bits and picks the path by update. The update path
// waits 1800 ms before the first exchange and the boot path 200 ms. A failing step's code ends the
// session at once, and only a run that programmed every frame reaches the end.
int CMassFlash_3069::Session::Run() {
    using namespace h3069result;
    if (!serial_.Open(e_.port, 9600, 8, 0)) return kPortNotOpen;
    // With boardCheck set, a low DSR line means the board is not in place (113).
    if (e_.boardCheck && !serial_.DsrOn()) return kBoardNotInPlace;
    clock_.Sleep(e_.update ? 1800 : 200);
    if (Aborted()) return kInterrupted;
    detail::Drain(serial_, clock_, 2047, 5);
    int code = kOk;
    if (e_.update) {
        if ((code = FlashModeRequest()) != kOk) return code;
        if (!e_.oem) {
            if ((code = Synchronise()) != kOk) return code;
            if ((code = SendLoader()) != kOk) return code;
        }
        if ((code = StartLoader()) != kOk) return code;
        if ((code = UpdateCommands()) != kOk) return code;
    } else {
        if ((code = Synchronise()) != kOk) return code;
        // After synchronisation the boot program must answer with 0xE6 before any command is sent.
        Collect(2047);
        if (reply_[0] != 0xE6) return FailWithReply();
        if ((code = BootCommands()) != kOk) return code;
    }
    if ((code = Program()) != kOk) return code;
    if (e_.update) {
        // The update path ends with one 0xFE byte after the end frame.
        uint8_t done = kUpdateEnd;
        serial_.Write(&done, 1);
    }
    return kOk;
}

// Fills loader with the built-in image for speed mode 0 at the default crystal, cut to the
// 2048-byte array. Run replaces it with the image for the chosen mode.
CMassFlash_3069::CMassFlash_3069() : loaderLength(kH83069LoaderLength) {
    auto image = BuiltInLoader(SelectH83069Loader(0, crystal));
    std::copy_n(image.begin(), std::min(image.size(), loader.size()), loader.begin());
}

int CMassFlash_3069::HostRateFor(int speedMode) {
    // 1 selects 115200, 2 selects 9600, and every other mode 38400 bit/s.
    return speedMode == 1 ? 115200 : speedMode == 2 ? 9600 : 38400;
}

std::vector<uint8_t> CMassFlash_3069::NewBitRateFrame(int speedMode, uint32_t crystalHz) {
    // With the default 24576000 Hz crystal: (24576000 + 5000) / 2 = 12290500, / 10000 = 1229
    // (0x04CD). That value goes high byte first after the two rate bytes, and the checksum ends
    // the frame.
    uint16_t rate = speedMode != 0 ? 0x0480 : 0x00C0;
    uint32_t frequency = ((crystalHz + 5000u) / 2u) / 10000u;
    return WithSum({0x3F, 0x07, static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate),
                    static_cast<uint8_t>(frequency >> 8), static_cast<uint8_t>(frequency), 0x01,
                    0x01, 0x00});
}

// Resets both progress bars, loads the loader for the speed mode and crystal and checks the image
// before the port is opened. The session's code is then mapped: a lost device reports 115 or 116
// depending on whether erasing had been asked for, and any other failure during an abort reports
// 98. The final code is stored in result.
int CMassFlash_3069::Run() {
    using namespace h3069result;
    programProgress.store(0);
    loaderProgress.store(0);
    int code = kOk;
    LoaderImage li = LoadLoader(SelectH83069Loader(speedMode, crystal));
    // A loader of any other length is refused with 114 and a message; its own error text is shown
    // when it has one.
    if (li.bytes.size() != kH83069LoaderLength) {
        link.PrompterOrDefault().Message(li.error.empty() ? "The loader program is missing."
                                                          : li.error);
        code = kLoaderUnusable;
    } else {
        loader.fill(0);
        std::copy(li.bytes.begin(), li.bytes.end(), loader.begin());
        loaderLength = kH83069LoaderLength;
        // Nothing to program, or frames that would read past the image: refuse before the
        // modem is touched (the boot program would erase the whole flash first).
        size_t body = oem ? kOemPacketSize : 128;
        // Frames rounded up: a programSize of 300 needs 3 frames of 128, so the image must hold at
        // least 384 bytes.
        size_t frames = (size_t{programSize} + body - 1) / body;
        if (!image || programSize == 0 || frames * body > imageSize) code = kNotValidFile;
    }
    if (code == kOk) {
        // Cleared before each session so that an earlier run's erase does not change this run's
        // device-lost code.
        flashErased.store(false);
        Session session(*this);
        code = session.Run();
        session.Close();
        // A device that went away ends the run with one report of its own.
        if (code != kOk && session.Lost())
            code = flashErased.load() ? kDeviceLostErased : kDeviceLost;
        // A step cut short because the user interrupted (a question answered No, a wait broken
        // off) reports the interrupt, not the step's own failure.
        if (code != kOk && code != kDeviceLost && code != kDeviceLostErased && abort.load())
            code = kInterrupted;
    }
    result.store(code);
    return code;
}

// Maps every code the run can return, and more, to the text the windows show; numbers without a
// case get the unknown-error text. Code 101 adds the loader progress reached, so on the boot path
// it shows how many of the 8 steps passed.
std::string CMassFlash_3069::ResultText(int code) const {
    switch (code) {
        case 0:
            return "Programming completed succesfully!";
        case 1:
            return "ERROR: Couldn't find Zorva Modem!";
        case 2:
            return "ERROR: Modem didn't reply to 0x55!";
        case 3:
            return "ERROR: No response from the modem!!!\r\nCheck the selected port, the power "
                   "supply, the serial cable and set the modem to the programming mode.";
        case 4:
            return "ERROR: Modem didn't reply to sent loader byte!";
        case 5:
            return "ERROR: Modem didn't reply right to send loader byte!";
        case 6:
            return "ERROR: Modem didn't send erase status byte!";
        case 7:
            return "ERROR: Modem couldn't erase properly!";
        case 8:
            return "ERROR: Loader didn't reply to ENQ!";
        case 9:
            return "ERROR: Loader didn't send CRC!";
        case 10:
            return "ERROR: Loader has wrong CRC!";
        case 11:
            return "ERROR: Hitachi couldn't burn (NAK), tried 50 times!";
        case 12:
            return "ERROR: Hitachi couldn't program (CAN)!";
        case 17:
            return "ERROR: Sum check error";
        case 18:
            return "ERROR: Program size error";
        case 33:
            return "ERROR: Device code mismatch error";
        case 34:
            return "ERROR: Clock mode mismatch error";
        case 36:
            return "ERROR: Bit rate selection error";
        case 37:
            return "ERROR: Input frequency error";
        case 38:
            return "ERROR: Multiplication ratio error";
        case 39:
            return "ERROR: Operation frequency error";
        case 41:
            return "ERROR: Block number error";
        case 42:
            return "ERROR: Address error";
        case 43:
            return "ERROR: Data length error";
        case 48:
            return "ERROR: Couldn't open com port!";
        case 49:
            return "ERROR: Wrong CRC after decrypting! Check file!";
        case 50:
            return "ERROR: Wrong key or file isn't correct!";
        case 51:
            return "ERROR: Not a valid file!";
        case 81:
            return "ERROR: Erasure error";
        case 82:
            return "ERROR: Erasure incompletion error";
        case 83:
            return "ERROR: Programming error";
        case 84:
            return "ERROR: Selection error";
        case 85:
            return "ERROR: Modem software not suitable for this modem type!";
        case 96:
            return "ERROR: No ack after sending user program packet";
        case 97:
            return "ERROR: Modem didn't reply to QVFLASH modem right!";
        case 98:
            return "User interrupted flashing!";
        case 99:
            return "ERROR: Serialport speed change failure !";
        case 100:
            return "ERROR: Data packet (128 bytes) programming failure !";
        case 101:
            return "ERROR: Initialization error ! " + std::to_string(loaderProgress.load());
        case 113:
            return "ERROR: Board not in plase ! ";
        case 114:
            return "ERROR: The loader program is missing or damaged!";
        case 115:
        case 116:
            // 115 and 116 name the port; 116 adds that the flash was already being erased.
            return detail::DeviceLostText(port, code == 116);
        case 128:
            return "ERROR: Command error";
        case 255:
            return "ERROR: Bit-rate-adjustment confirmation error";
        case 0xFFFF:
            return "Port not enabled!";
        default:
            return "ERROR: Unknown error occured!";
    }
}

}  // namespace kelmor::flash
