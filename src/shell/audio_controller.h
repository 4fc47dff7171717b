#pragma once
// Sound effects by resource path: honours the sound switch, keeps clicks from crowding other
// sounds, and picks an explosion for the number of lines cleared.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/views.h"

class AudioController : public engine::Component {
    ENGINE_COMPONENT(AudioController)
public:
    std::map<std::string, std::shared_ptr<engine::AudioClip>> AudioClips;
    std::vector<std::string> SoundEffectLoop;
    bool isPlaying = false;
    float timeWaitClickButton = 0.07f;
    bool haveOtherSoundPlay = false;

    void Awake() override { runtime().Register(this); }

    engine::AudioSource* AudioSource();
    void PlayOneShot(const std::string& audioName);
    void PlayExplode(int num);
    bool CheckClipExist(const std::string& audioName);

    void PlayLoop(const std::string& audioName);
    void StopBackgroundMusic(const std::string& audioName);
    void StopLoopSoundEffect(const std::string& audioName);
    void StopAllLoopSoundEffect();
    engine::Routine _PlayLoopSoundEffect(std::string audioName);

    // A copy plays on the copy's own source.

private:
    engine::Routine PlayButtonClick();
    engine::Routine AfterOtherSoundPlay();

    engine::Ref<engine::AudioSource> _audioSource;
};
