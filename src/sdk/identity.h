#pragma once
// Who writes the analytics lines, the same for both streams of a run: the installation (a random
// id made once and kept at the top of the data files), this start of the game, the build and the
// backend. Every line carries all four, so a store joins the streams and tells devices apart.
#include <string>

namespace engine {
class DataFiles;
}

namespace sdk {

class Identity {
  public:
    static constexpr const char* kInstallFile = "install-id";
    static constexpr const char* kDesktop = "desktop";
    static constexpr const char* kWeb = "web";
    static constexpr const char* kHeadless = "headless";

    // A fresh session id; `app` is the version, `platform` one of the names above.
    explicit Identity(std::string app = "0", std::string platform = kHeadless);

    // Read from kInstallFile, or made and written there when it is missing or not an id. A file
    // the system will not let be read is left alone: the run goes on under an id of its own.
    const std::string& Install(engine::DataFiles& files);
    // Removes kInstallFile: the next Install makes a new id.
    void Forget(engine::DataFiles& files);
    const std::string& session() const { return session_; }
    const std::string& app() const { return app_; }
    const std::string& platform() const { return platform_; }
    // In a browser page every request to another site must be one it sends without a CORS
    // preflight: no header of its own, a plain text body.
    bool simpleRequests() const { return platform_ == kWeb; }

    // 32 hex digits from the system's random source.
    static std::string RandomId();

  private:
    std::string app_, platform_, session_, install_;
};

}  // namespace sdk
