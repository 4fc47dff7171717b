/*
 * Plays effects and loops through one AudioSource, with clips loaded on first use and cached by
 * name. Button clicks are held back for timeWaitClickButton so that a more telling sound can
 * replace them; haveOtherSoundPlay and the restarted coroutines carry that state. Looping effects
 * run as coroutines that go on while their name is in SoundEffectLoop.
 */
#include "shell/audio_controller.h"

#include <algorithm>

#include "document/preference.h"
#include "shell/data_resources.h"

engine::AudioSource* AudioController::AudioSource() {
    if (!_audioSource) {
        engine::AudioSource* own = GetComponent<engine::AudioSource>();
        _audioSource = own ? own : gameObject()->AddComponent<engine::AudioSource>();
    }
    return _audioSource.get();
}

bool AudioController::CheckClipExist(const std::string& audioName) {
    if (AudioClips.count(audioName)) return true;
    auto clip = runtime().resources().LoadAudio(audioName);
    // A failed load is not cached, so the next request for that name tries again.
    if (!clip) return false;
    AudioClips[audioName] = clip;
    return true;
}

void AudioController::PlayOneShot(const std::string& audioName) {
    if (!Preference::Instance(runtime()).DataGame.IsSound) return;
    // One look-up in the cache for the clip, loaded the first time.
    auto clip = AudioClips.find(audioName);
    if (clip == AudioClips.end()) {
        if (!CheckClipExist(audioName)) return;
        clip = AudioClips.find(audioName);
    }
    if (audioName != DATA_RESOURCES::AUDIO::EFFECT_CLICK) {
        haveOtherSoundPlay = true;
        AudioSource()->PlayOneShot(clip->second);
        // Stops a waiting click and any earlier AfterOtherSoundPlay, so the quiet window counts
        // from this sound. It must precede the start below, or the new routine would be stopped
        // too and the flag would stay set.
        StopAllCoroutines();
        StartCoroutine(AfterOtherSoundPlay());
        return;
    }
    if (haveOtherSoundPlay) return;
    // A second click within the wait replaces the first, so a quick double tap sounds once.
    StopAllCoroutines();
    StartCoroutine(PlayButtonClick());
}

engine::Routine AudioController::PlayButtonClick() {
    haveOtherSoundPlay = false;
    co_await engine::WaitSeconds{timeWaitClickButton};
    if (!haveOtherSoundPlay) AudioSource()->PlayOneShot(AudioClips[DATA_RESOURCES::AUDIO::EFFECT_CLICK]);
}

engine::Routine AudioController::AfterOtherSoundPlay() {
    co_await engine::WaitSeconds{timeWaitClickButton};
    haveOtherSoundPlay = false;
}

void AudioController::PlayExplode(int num) {
    using DATA_RESOURCES::AUDIO::EXPLODE_SETS;
    // One maps to set 0, two and three to set 1, four to set 2, and any other number to set 3.
    const auto& set = EXPLODE_SETS[num == 1 ? 0 : num == 2 || num == 3 ? 1 : num == 4 ? 2 : 3];
    // The upper bound is exclusive, hence the + 1: a count of 3 gives 1 to 3. A set of one takes
    // no random draw.
    const int k = set.count > 1 ? runtime().random().Range(1, set.count + 1) : 1;
    PlayOneShot(std::string(DATA_RESOURCES::AUDIO::EFFECT_EXPLODE) + set.infix + std::to_string(k));
}

void AudioController::PlayLoop(const std::string& audioName) {
    if (!CheckClipExist(audioName)) return;
    auto* src = AudioSource();
    // The source has a single clip slot, so a new loop replaces the previous one.
    src->clip = AudioClips[audioName];
    src->loop = true;
    isPlaying = true;
    src->Play();
}

void AudioController::StopBackgroundMusic(const std::string& audioName) {
    AudioSource()->Stop();
    StopLoopSoundEffect(audioName);
}

void AudioController::StopLoopSoundEffect(const std::string& audioName) {
    // Removes every entry of that name; a clip already sounding plays out, and the routine ends at
    // its next check.
    SoundEffectLoop.erase(std::remove(SoundEffectLoop.begin(), SoundEffectLoop.end(), audioName),
                          SoundEffectLoop.end());
}

void AudioController::StopAllLoopSoundEffect() { SoundEffectLoop.clear(); }

// The name is taken by value because the coroutine outlives the caller's string. With a 2-second
// clip, a name removed after 0.5 seconds still sounds until 2, then the restarted routine finds it
// gone and ends.
engine::Routine AudioController::_PlayLoopSoundEffect(std::string audioName) {
    if (std::find(SoundEffectLoop.begin(), SoundEffectLoop.end(), audioName) ==
        SoundEffectLoop.end())
        co_return;
    if (!CheckClipExist(audioName)) co_return;
    auto clip = AudioClips[audioName];
    AudioSource()->PlayOneShot(clip);
    co_await engine::WaitSeconds{clip->length};
    StartCoroutine(_PlayLoopSoundEffect(audioName));
}
