#pragma once
// A main window for tests: a settings file of its own, the COM ports it is given on ptys, and
// terminals opened through their first settings dialog.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/pohja.h"
#include "eventwait.h"
#include "fakeprompter.h"
#include "platform/programdir.h"
#include "ptypair.h"
#include "terminal/ui/portinasetus.h"
#include "terminal/ui/terminaali.h"

namespace kelmor::testing {

class MainWindowFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetDefaultPrompter(&prompter);
        ::unlink(platform::SettingsPath().c_str());
    }
    void TearDown() override {
        main.reset();
        for (int n = 1; n <= 16; ++n) unsetenv(("KELMOR_COM" + std::to_string(n)).c_str());
        platform::SetDefaultPrompter(nullptr);
    }

    shell::TPohjafrm& Main(std::vector<std::string> args = {}) {
        main = std::make_unique<shell::TPohjafrm>(std::move(args));
        main->show();
        return *main;
    }

    // COM n on a fresh pty.
    PtyPair& Port(int n) {
        ptys.push_back(std::make_unique<PtyPair>());
        setenv(("KELMOR_COM" + std::to_string(n)).c_str(), ptys.back()->SlavePath().c_str(), 1);
        return *ptys.back();
    }

    // Opens a terminal on COM n (index n-1) through its first settings dialog; null when it
    // closed instead.
    terminal::Tterminaali* OpenTerminal(
        int n, std::function<void(terminal::TerminalPortSettings&)> change = {}) {
        main->PortSettingsDialog().runner = [n, change](terminal::Tportinasetus& d) {
            terminal::TerminalPortSettings s = d.Values();
            s.serialPort = n - 1;
            if (change) change(s);
            d.SetValues(s);
            d.OKClick();
            return static_cast<int>(QDialog::Accepted);
        };
        terminal::Tterminaali* t = main->OpenTerminalWindow();
        QPointer<terminal::Tterminaali> guard(t);
        WaitFor([&] { return !guard || t->windowTitle() != "Terminal"; }, 20000);
        Settle();
        return guard ? t : nullptr;
    }

    FakePrompter prompter;
    std::vector<std::unique_ptr<PtyPair>> ptys;
    std::unique_ptr<shell::TPohjafrm> main;
};

}  // namespace kelmor::testing
