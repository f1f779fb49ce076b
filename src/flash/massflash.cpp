/*
 * Drives one H8 modem through a flash run over a serial port. Run opens a CDirectSerial and calls
 * RunSteps. RunSteps loads the loader, checks the data, optionally asks the running firmware to
 * enter flash mode and synchronises the bit rate with zero bytes. It then sends the loader with an
 * echo check, waits for the erase status, switches rate, does an ENQ/ACK handshake and compares
 * the loader's CRC. SendRecords then sends each S-record as a binary packet with a CRC. Run then
 * turns failures into a device-lost or interrupt code. The progress atomics, the observer
 * callbacks and the abort flag are how a window follows and stops the run from another thread.
 */
#include "flash/massflash.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/crc16.h"
#include "flash/firmwarefile.h"
#include "flash/loaders.h"
#include "flash/massflashcommon.h"

namespace kelmor::flash {

namespace {

constexpr uint8_t kSync = 0x00, kSyncEnd = 0x55, kEnq = 0x05, kAck = 0x06, kNak = 0x15,
                  kCanByte = 0x18, kUpdateEnd = 0xFE, kEraseFailure = 0xFF;

// Hexadecimal digit as the loader protocol has always converted it.
int DigitValue(char c) {
    // '0'..'9' give 0..9 and 'A'..'F' give 10..15 ('A' is 17, minus 7). Lowercase letters land at
    // 42..47.
    int v = static_cast<unsigned char>(c) - '0';
    if (v > 9) v -= 7;
    return v;
}

bool ValidDigit(char c) {
    int v = DigitValue(c);
    // Characters below '0' give negative values and are rejected here, as are lowercase letters.
    return v >= 0 && v <= 15;
}

}  // namespace

// Starts with the mode-0 built-in loader, cut to the array's size; RunSteps replaces it with the
// loader for the chosen speed mode.
CMassFlash::CMassFlash() : loaderLength(kH8LoaderLength) {
    auto image = BuiltInLoader(SelectH8Loader(0));
    std::copy_n(image.begin(), std::min(image.size(), loader.size()), loader.begin());
}

int CMassFlash::Run() {
    CDirectSerial serial(link);
    // Reset first, so the erased variant of the lost-device code reflects this run only.
    flashErased.store(false);
    int code = RunSteps(serial);
    // The port is closed before the code is remapped, so each exit path of RunSteps closes it.
    serial.Close();
    // A device that went away ends the run with one report of its own, whichever step noticed.
    if (code != h8result::kOk && serial.Lost())
        code = flashErased.load() ? h8result::kDeviceLostErased : h8result::kDeviceLost;
    // A step cut short because the user interrupted (a question answered No, a wait broken
    // off) reports the interrupt, not the step's own failure.
    if (code != h8result::kOk && code != h8result::kDeviceLost &&
        code != h8result::kDeviceLostErased && abort.load())
        code = h8result::kInterrupted;
    result.store(code);
    return code;
}

int CMassFlash::RunSteps(CDirectSerial& serial) {
    using namespace h8result;
    platform::Clock& clock = link.ClockOrReal();
    platform::Prompter& prompter = link.PrompterOrDefault();
    // A device that went away stops the run at the same points as the user's interrupt.
    auto aborted = [this, &serial] { return abort.load() || serial.Lost(); };
    programProgress.store(0);
    loaderProgress.store(0);

    // 1. The loader for this speed mode.
    LoaderImage image = LoadLoader(SelectH8Loader(speedMode));
    // The loader must be exactly kH8LoaderLength bytes; any other size refuses, with the loader's
    // own error text when it has one.
    if (image.bytes.size() != kH8LoaderLength) {
        prompter.Message(image.error.empty() ? "The loader program is missing." : image.error);
        return kLoaderUnusable;
    }
    // Clearing first leaves no bytes of the previous loader in the array.
    loader.fill(0);
    std::copy(image.bytes.begin(), image.bytes.end(), loader.begin());
    loaderLength = kH8LoaderLength;

    // 2. Data check.
    fileProblem.clear();
    // The data is checked before the port is opened, so a bad file never reaches the erase.
    if (!data || fileSize <= 0) return h8result::kNotValidFile;
    std::string_view file(reinterpret_cast<const char*>(data), static_cast<size_t>(fileSize));
    SffCheck container;
    std::string_view text;
    if (enciphered) {
        // A nonzero container result is returned as the run's code, and the records are checked
        // only after deciphering.
        container = CheckSffContainer(file, key);
        if (container.result != 0) return container.result;
        text = container.Text();
        fileProblem = H8RecordTextProblem(text);
    } else {
        fileProblem = PlainSRecordProblem(file);
        text = file;
    }
    if (!fileProblem.empty()) return h8result::kNotValidFile;

    // 3-5. Open, settle, drain.
    if (!serial.Open(port, 9600, 8, 0)) return kPortNotOpen;
    // Gives the port and modem 1.6 s to settle, then clears anything already waiting.
    clock.Sleep(1600);
    if (aborted()) return kInterrupted;
    detail::Drain(serial, clock, 1023, 5);

    // 6. Ask the running firmware to enter flash mode.
    if (update) {
        detail::WriteText(serial, "QVFLASH");
        std::vector<uint8_t> reply(1024, 0);
        clock.Sleep(500);
        // The first read waits 300 ms, then up to 15 more 200 ms reads append while data keeps
        // arriving.
        int n = serial.ReadTimed(reply.data(), 1023, 300);
        int length = 0;
        for (int rounds = 0; n > 0 && rounds < 15; ++rounds) {
            clock.Sleep(50);
            length += n;
            n = serial.ReadTimed(reply.data() + length, 1023 - length, 200);
        }
        std::string answer = detail::ReplyText(reply.data(), 1023);
        // "H3069 OK" is checked first: that firmware belongs to the other chip family.
        if (!answer.empty() && answer.find("H3069 OK") != std::string::npos) return kWrongModemType;
        // No reply or "FLASH OK" continues; any other text asks the user whether to go on.
        if (answer.empty() || answer.find("FLASH OK") != std::string::npos) {
            clock.Sleep(50);
        } else {
            platform::Prompt question{
                "But if leds are in order"
                "\r\nRTS CTS    TD         RD          CD"
                "\r\nRED NONE GREEN ORANGE RED\r\nYou may try to continue"
                "\r\n\r\nContinue anyway ?",
                kFlashErrorCaption, platform::Icon::Warning, platform::Buttons::YesNo,
                platform::Answer::No};
            // Once the user has interrupted, no question is put to them any more.
            if (aborted() || prompter.Ask(question) != platform::Answer::Yes)
                return kFlashModeRefused;
            clock.Sleep(50);
        }
    }

    // 7-8. Bit-rate synchronisation.
    detail::Drain(serial, clock, 1023, 10);
    bool answered = false;
    // Up to 31 zero bytes, each waiting 20 ms for any answer, about 620 ms in all. An abort ending
    // the loop early gives kNoModem here, and Run then turns it into kInterrupted.
    for (int attempt = 0; attempt < 31 && !answered && !aborted(); ++attempt) {
        uint8_t b = kSync, in = 0;
        serial.Write(&b, 1);
        answered = serial.ReadTimed(&in, 1, 20) > 0;
    }
    if (!answered) return kNoModem;
    if (aborted()) return kInterrupted;

    // 10. End of synchronisation; the boot program's answer is not examined.
    clock.Sleep(100);
    uint8_t end = kSyncEnd;
    serial.Write(&end, 1);
    clock.Sleep(100);
    detail::Drain(serial, clock, 1023, 10);

    // 11. Loader length, high byte first, each echoed.
    std::vector<uint8_t> buffer(1024, 0);
    // The length goes high byte first: 1234 (0x04D2) is sent as 0x04, then 0xD2.
    uint8_t high = static_cast<uint8_t>(loaderLength >> 8),
            low = static_cast<uint8_t>(loaderLength);
    serial.Write(&high, 1);
    // The first read may take up to 1023 bytes, but only the first byte is compared.
    if (serial.ReadTimed(buffer.data(), 1023, 50) < 1 || buffer[0] != high) return kNoResponse;
    serial.Write(&low, 1);
    if (serial.ReadTimed(buffer.data(), 1, 50) != 1 || buffer[0] != low) return kNoResponse;

    // 12-13. Loader, echoed in chunks of 32 bytes.
    if (aborted()) return kInterrupted;
    // Computed before sending, to compare with the CRC the loader reports in step 17.
    uint16_t loaderCrc = core::Mcrf4xxCrc(loader.data(), loaderLength);
    for (uint32_t sent = 0; sent < loaderLength;) {
        int chunk = static_cast<int>(std::min<uint32_t>(32, loaderLength - sent));
        // Draining before each chunk leaves only this chunk's echo in the input.
        detail::Drain(serial, clock, 1023, 10);
        if (serial.Write(loader.data() + sent, chunk) != chunk) return kLoaderNoEcho;
        clock.Sleep(45);
        // The time-out grows with the chunk: 32 bytes wait up to 3350 ms.
        if (serial.ReadTimed(buffer.data(), chunk, chunk * 100 + 150) != chunk)
            return kLoaderNoEcho;
        if (std::memcmp(buffer.data(), loader.data() + sent, static_cast<size_t>(chunk)) != 0)
            return kLoaderWrongEcho;
        sent += static_cast<uint32_t>(chunk);
        loaderProgress.store(static_cast<int32_t>(std::min(sent, loaderLength)));
        if (observer) observer->LoaderProgress(loaderProgress.load());
        if (aborted()) return kInterrupted;
    }

    // 14. The loader erases the flash and reports.
    flashErased.store(true);
    // Up to 5 bytes are read, but only the first is examined.
    if (serial.ReadTimed(buffer.data(), 5, 500) == 0) return kNoEraseStatus;
    if (buffer[0] == kEraseFailure) return kEraseFailed;

    // 15-16. The loader now talks at its own rate; it answers ENQ with ACK.
    if (observer) observer->FlashingBegun();
    clock.Sleep(20);
    // Nonzero speed modes run the loader at 115200, mode 0 at 38400.
    serial.SetBitRate(speedMode != 0 ? 115200 : 38400);
    int attempts = 0;
    // Up to 50 ENQs, each waiting 2 ms for the ACK.
    do {
        uint8_t enq = kEnq;
        serial.Write(&enq, 1);
        serial.ReadTimed(buffer.data(), 1, 2);
        ++attempts;
    } while (buffer[0] != kAck && attempts < 50);
    if (attempts > 48) return kNoEnqReply;

    // 17. The loader's CRC of itself.
    clock.Sleep(100);
    if (serial.ReadTimed(buffer.data(), 2, 100) != 2) return kNoLoaderCrc;
    if (aborted()) return kInterrupted;
    // The loader sends its CRC high byte first.
    if (((buffer[0] << 8) | buffer[1]) != loaderCrc) return kWrongLoaderCrc;

    // 18. The records.
    if (int code = SendRecords(serial, text); code != kOk) return code;

    // 19.
    if (update) {
        uint8_t done = kUpdateEnd;
        serial.Write(&done, 1);
    }
    return kOk;
}

int CMassFlash::SendRecords(CDirectSerial& serial, std::string_view text) {
    using namespace h8result;
    platform::Clock& clock = link.ClockOrReal();
    platform::Prompter& prompter = link.PrompterOrDefault();
    size_t pos = 0;
    int32_t progress = 0;
    programProgress.store(0);
    std::vector<uint8_t> packet;
    packet.reserve(300);
    for (;;) {
        int skipped = 0;
        // Skips at most 1024 characters looking for 'S', counting them as progress so the bar
        // still reaches the file size.
        while (pos < text.size() && text[pos] != 'S' && skipped < 1024) {
            ++pos;
            ++skipped;
            ++progress;
        }
        if (skipped > 512) prompter.Message(kDebugNoS);
        packet.clear();
        bool last = true;
        // When no 'S' is found, the packet stays empty and last stays true, so this round is the
        // final one.
        if (pos < text.size() && text[pos] == 'S') {
            // 'S', type, two count digits; then count - 1 pairs (address and data). The record's
            // own checksum pair is left behind and skipped with the line end.
            if (text.size() - pos < 4) return h8result::kNotValidFile;
            char type = text[pos + 1];
            if (type < '0' || type > '9') return h8result::kNotValidFile;
            if (!ValidDigit(text[pos + 2]) || !ValidDigit(text[pos + 3]))
                return h8result::kNotValidFile;
            int count = DigitValue(text[pos + 2]) * 16 + DigitValue(text[pos + 3]);
            if (count < 1) return h8result::kNotValidFile;
            pos += 4;
            progress += 4;
            size_t pairs = static_cast<size_t>(count - 1);
            // Checks there is text for every pair before any is read, so the loop below stays in
            // bounds.
            if ((text.size() - pos) / 2 < pairs) return h8result::kNotValidFile;
            packet.push_back('S');
            packet.push_back(static_cast<uint8_t>(type));
            // The count byte covers the data plus the two CRC bytes that replace the record's own
            // checksum. Record "S113…" has count 0x13 = 19, so it carries 18 data bytes and is
            // sent with count 20.
            packet.push_back(static_cast<uint8_t>((count + 1) & 0xFF));
            for (size_t i = 0; i < pairs; ++i, pos += 2, progress += 2) {
                if (!ValidDigit(text[pos]) || !ValidDigit(text[pos + 1]))
                    return h8result::kNotValidFile;
                packet.push_back(
                    static_cast<uint8_t>(DigitValue(text[pos]) * 16 + DigitValue(text[pos + 1])));
            }
            uint16_t crc = core::Mcrf4xxCrc(packet.data(), packet.size());
            packet.push_back(static_cast<uint8_t>(crc >> 8));
            packet.push_back(static_cast<uint8_t>(crc));
            // A type-9 record ends the program; the loop returns after its ACK.
            last = type == '9';
        }
        programProgress.store(progress);
        if (observer) observer->ProgramProgress(progress);
        // The abort is checked once per record, before that record is sent.
        if (abort.load() || serial.Lost()) return kInterrupted;

        int failures = 0, others = 0;
        for (;;) {
            // The same packet is resent on each pass until ACK or a limit is reached.
            detail::Drain(serial, clock, 1023, 10);
            serial.Write(packet.data(), static_cast<int>(packet.size()));
            uint8_t answer = 0;
            int n = serial.ReadTimed(&answer, 1, 500);
            // An 'e' or 'B' prefix, optionally followed by 'E', is consumed so that the byte after
            // it is judged.
            if (n > 0 && (answer == 'e' || answer == 'B')) {
                n = serial.ReadTimed(&answer, 1, 500);
                if (n > 0 && answer == 'E') n = serial.ReadTimed(&answer, 1, 500);
            }
            if (n == 0) {
                // Time-outs and NAKs share one counter; the 52nd failure of either kind ends the
                // run.
                if (failures > 50 || serial.Lost()) return kNoAck;
                ++failures;
            } else if (answer == kAck) {
                break;
            } else if (answer == kNak) {
                if (failures > 50) return kNakLimit;
                ++failures;
            } else if (answer == kCanByte) {
                return kCan;
            } else if (++others > kMaxOtherAnswers) {
                return kNoAck;
            }
        }
        if (last) return kOk;
    }
}

std::string CMassFlash::ResultTextOnPort(int code) const {
    // A lost device gets text naming the port and saying whether the flash was erased.
    if (code == h8result::kDeviceLost || code == h8result::kDeviceLostErased)
        return detail::DeviceLostText(port, code == h8result::kDeviceLostErased);
    // An invalid file includes the problem found by the data check.
    if (code == h8result::kNotValidFile) return NotValidFileText(fileProblem);
    return ResultText(code);
}

std::string CMassFlash::ResultText(int code) {
    // Codes not listed here, 2 among them, get the generic unknown-error text.
    switch (code) {
        case 0:
            return "Programming completed succesfully!";
        case 1:
            return "ERROR: Couldn't find Zorva Modem!";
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
        case 40:
            return "ERROR: Couldn't open com port!";
        case 41:
            return "ERROR: Wrong CRC after decrypting! Check file!";
        case 42:
            return "ERROR: Wrong key or file isn't correct!";
        case 43:
            return "ERROR: Not a valid file!";
        case 50:
            return "ERROR: No ack after sending user program packet";
        case 51:
            return "ERROR: Modem didn't reply to QVFLASH modem right!";
        case 52:
            return "User interrupted flashing!";
        case 55:
            return "ERROR: Modem software not suitable for this modem type!";
        case 56:
            return "ERROR: The loader program is missing or damaged!";
        case 57:
            return "ERROR: Serial port was lost (device removed)! The modem's flash is unchanged.";
        case 58:
            return "ERROR: Serial port was lost (device removed)! The modem's flash is erased: "
                   "flash the modem again.";
        case 0xFFFF:
            return "Port not enabled!";
        default:
            return "ERROR: Unknown error occured!";
    }
}

}  // namespace kelmor::flash
