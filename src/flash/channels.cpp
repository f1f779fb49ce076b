/*
 * Runs one flash job across a set of channels. Start gives each enabled channel a worker thread of
 * the active engine kind, and each thread's end message comes back through ChannelEnded, which
 * sets that channel's finished flag. The call that completes the set releases every thread object
 * and builds the summary from each channel's result code and text. RequestInterrupt only raises
 * abort flags, while Interrupt also waits for the threads and destroys them. h3069Active chooses
 * which engine and which thread of each channel are started and read, so reading with a different
 * value reads the other kind's results.
 */
#include "flash/channels.h"

#include <cerrno>
#include <new>
#include <system_error>

namespace kelmor::flash {

std::string ThreadNotCreatedText(int channelNumber, int error) {
    // The literal is split so that the hex escape \xE4 ends before the following 'e'; written as
    // one literal, the escape would take the 'e' as another hex digit.
    return std::string(
               "S\xE4"
               "e ") +
           std::to_string(channelNumber) + " k\xE4ynnisty " + std::to_string(error);
}

std::string ThreadNotStartedText(int channelNumber, int error) {
    return std::string(
               "S\xE4"
               "e ") +
           std::to_string(channelNumber) + " ei aukea " + std::to_string(error);
}

CFlashChannels::CFlashChannels(int count) {
    for (int i = 0; i < count; ++i) channels_.push_back(std::make_unique<FlashChannel>());
}

void CFlashChannels::Start(FlashObserver* window) {
    platform::Prompter& messages = prompter ? *prompter : platform::DefaultPrompter();
    // Every flag is set first, so a disabled channel counts as finished at once and ChannelEnded
    // only waits for channels whose flag is cleared below.
    for (auto& c : channels_) c->finished = true;
    for (int i = 0; i < Count(); ++i) {
        FlashChannel& c = Channel(i);
        if (!c.enabled) {
            // Both engines get the code, so the summary reports a disabled port whichever kind is
            // active.
            c.h8.result.store(h8result::kPortNotEnabled);
            c.h3069.result.store(h3069result::kPortNotEnabled);
            continue;
        }
        // A run after an interrupt starts clean.
        c.h8.abort.store(false);
        c.h3069.abort.store(false);
        c.finished = false;
        // A channel whose thread does not come up keeps its flag clear: it never reports.
        try {
            if (h3069Active)
                c.thread3069 = std::make_unique<TMultiFlash_event_3069>(window, c.h3069, i);
            else
                c.thread = std::make_unique<TMultiFlash_event>(window, c.h8, i);
        } catch (const std::bad_alloc&) {
            // Channels are numbered from 1 in messages, so index 0 is reported as channel 1.
            messages.Message(ThreadNotCreatedText(i + 1, ENOMEM));
            continue;
        }
        try {
            if (h3069Active)
                c.thread3069->Start(launcher);
            else
                c.thread->Start(launcher);
        } catch (const std::system_error& e) {
            // The unstarted thread object is dropped at once, so Running and Interrupt never see
            // it. A system_error supplies its own error number, and any other exception gives 0.
            c.thread.reset();
            c.thread3069.reset();
            messages.Message(ThreadNotStartedText(i + 1, e.code().value()));
        } catch (const std::exception&) {
            c.thread.reset();
            c.thread3069.reset();
            messages.Message(ThreadNotStartedText(i + 1, 0));
        }
    }
}

bool CFlashChannels::AllFinished() const {
    for (auto& c : channels_)
        if (!c->finished) return false;
    return true;
}

// This looks at live thread objects, not finished flags. A channel whose thread failed to start
// has none, so it is never running even though its flag stays clear.
bool CFlashChannels::AnyRunning() const {
    for (auto& c : channels_)
        if (c->Running()) return true;
    return false;
}

int CFlashChannels::ResultOf(int index) const {
    const FlashChannel& c = Channel(index);
    return h3069Active ? c.h3069.result.load() : c.h8.result.load();
}

bool CFlashChannels::Failed(int index) const {
    const int code = ResultOf(index);
    // Example: 0 is success, 5 is a failure, and 0xFFFF or above is not a failure. A negative code
    // counts as failed.
    return code != 0 && code < 0xFFFF;
}

std::string CFlashChannels::ResultTextOf(int index) const {
    const FlashChannel& c = Channel(index);
    return h3069Active ? c.h3069.ResultText(c.h3069.result.load())
                       : c.h8.ResultTextOnPort(c.h8.result.load());
}

std::optional<FlashSummary> CFlashChannels::ChannelEnded(int index) {
    // An out-of-range index is reported and changes no flag.
    if (index < 0 || index >= Count()) {
        (prompter ? *prompter : platform::DefaultPrompter()).Message(kChannelIndexOutOfRange);
        return std::nullopt;
    }
    Channel(index).finished = true;
    if (!AllFinished()) return std::nullopt;
    FlashSummary summary;
    for (int i = 0; i < Count(); ++i) {
        FlashChannel& c = Channel(i);
        std::string text = ResultTextOf(i);
        const bool failed = Failed(i);
        // The end message is the thread's last action; joining here only waits for it to return.
        c.thread.reset();
        c.thread3069.reset();
        if (failed) summary.anyFailed = true;
        // red gets one entry per channel in index order. A disabled channel is never red, whatever
        // its code.
        summary.red.push_back(failed && c.enabled);
        if (c.enabled) summary.portsToReacquire.push_back(PortOf(i));
        // Example: index 0 gives "Port1: <text>\n". The number is the channel's position, not its
        // COM port.
        summary.text += "Port" + std::to_string(i + 1) + ": " + text + "\n";
    }
    return summary;
}

void CFlashChannels::RequestInterrupt() {
    for (auto& c : channels_) {
        // Only the active kind's flag is raised; Start clears both kinds before the next run.
        if (h3069Active)
            c->h3069.abort.store(true);
        else
            c->h8.abort.store(true);
    }
}

void CFlashChannels::Interrupt() {
    RequestInterrupt();
    for (auto& c : channels_) {
        if (c->thread) c->thread->WaitFor();
        if (c->thread3069) c->thread3069->WaitFor();
        c->thread.reset();
        c->thread3069.reset();
    }
}

}  // namespace kelmor::flash
