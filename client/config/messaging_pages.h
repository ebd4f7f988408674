// The messaging sections (PPPoE, UPnP, dynamic DNS, mail, MSN, FTP), the miscellaneous page and
// the alarm settings.
#pragma once

#include <string>

#include "page.h"

namespace camvoro::config {

class PppoePage : public Page {
  public:
    PppoePage();
    std::string no_device_message() const override { return "Select device first ! !"; }
    SetRequest build_set() const override;
    std::string set_result(int code, const char *text) const override;

  protected:
    void read(std::string_view text) override;
};

class UpnpPage : public Page {
  public:
    UpnpPage();
    std::string no_device_message() const override { return "Select device first ! !"; }
    SetRequest build_set() const override;

  protected:
    void read(std::string_view text) override;
};

// The service list: entries 0-4 stand for services 0-4, entry 5 for 8, entry 6 for 9.
class DdnsPage : public Page {
  public:
    DdnsPage();
    std::string no_device_message() const override { return "Select device first ! !"; }
    SetRequest build_set() const override;

  protected:
    void read(std::string_view text) override;
};

class MailPage : public Page {
  public:
    MailPage();
    std::string no_device_message() const override { return "Select device first ! !"; }
    SetRequest build_set() const override;
    // The message of a "/test_mail.cgi" result (second line for -11); empty first line: none.
    static std::pair<std::string, std::string> test_message(int code, const char *text);

  protected:
    void read(std::string_view text) override;
};

class MsnPage : public Page {
  public:
    MsnPage();
    std::string no_device_message() const override { return "Select device first ! !"; }
    SetRequest build_set() const override;

  protected:
    void read(std::string_view text) override;
};

class FtpPage : public Page {
  public:
    FtpPage();
    SetRequest build_set() const override;
    // The message of a "/test_ftp.cgi" result; empty: none.
    static std::string test_message(int code, const char *text);

  protected:
    void read(std::string_view text) override;
};

// Status lamp and pan/tilt behaviour: the sliders hold 100 - rate, the round lists rounds - 1.
class MiscPage : public Page {
  public:
    MiscPage();
    SetRequest build_set() const override;

  protected:
    void read(std::string_view text) override;

  private:
    int64_t led_mode_read_ = -1;
    int64_t center_read_ = 0;
    int64_t preset_read_ = 0;
};

// Motion alarm and its weekly schedule of 21 words (three per day, Sunday first).
class AlarmPage : public Page {
  public:
    AlarmPage();
    SetRequest build_set() const override;
    std::string set_result(int code, const char *text) const override;

  protected:
    void read(std::string_view text) override;
};

}  // namespace camvoro::config
