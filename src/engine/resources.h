#pragma once
// Pictures, sounds, templates and stage layouts, all addressed by literal path or name.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"

namespace engine {

class GameObject;
class Runtime;

struct Picture {
    std::string path;                 // resource path, e.g. "Images/Guide/hand"
    std::filesystem::path file;       // file on disk
    Vec2 nativeSize;                  // pixels at scale 1
};

struct AudioClip {
    std::string path;
    std::filesystem::path file;
    float length = 0;  // seconds
};

using Builder = std::function<void(GameObject* root)>;

class Resources {
public:
    explicit Resources(Runtime& rt) : rt_(rt) {}

    // Folders searched in order; pictures are .svg or .png, sounds .wav.
    void AddSearchRoot(std::filesystem::path root) { roots_.push_back(std::move(root)); }

    // A missing resource is empty, never an error.
    std::shared_ptr<Picture> LoadPicture(const std::string& path);
    std::shared_ptr<AudioClip> LoadAudio(const std::string& path);

    void RegisterTemplate(const std::string& path, Builder builder);
    // Built once, off the scene, on first use.
    GameObject* LoadTemplate(const std::string& path);
    // Every template path registered, in order.
    std::vector<std::string> TemplatePaths() const;

    void RegisterStage(const std::string& name, Builder builder);
    const Builder* FindStage(const std::string& name) const;

private:
    std::filesystem::path Find(const std::string& path, bool picture) const;

    Runtime& rt_;
    std::vector<std::filesystem::path> roots_;
    std::map<std::string, std::shared_ptr<Picture>> pictures_;
    std::map<std::string, std::shared_ptr<AudioClip>> sounds_;
    std::map<std::string, Builder> templateBuilders_;
    std::map<std::string, std::shared_ptr<GameObject>> templates_;
    std::map<std::string, Builder> stages_;
};

// The file LoadPicture / LoadAudio take for a resource path under one folder; empty when none.
std::filesystem::path FindPictureFile(const std::filesystem::path& root, const std::string& path);
std::filesystem::path FindAudioFile(const std::filesystem::path& root, const std::string& path);

// Reads width/height of an SVG root element or a PNG header; {0,0} when unknown.
Vec2 ReadPictureSize(const std::filesystem::path& file);
// Length in seconds of a PCM WAV file; 0 when unknown.
float ReadWavLength(const std::filesystem::path& file);

}  // namespace engine
