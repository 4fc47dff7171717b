#include "shell/popup.h"

#include "engine/tween_shortcuts.h"

void Popup::Awake() {
    if (auto* blur = BackgroundBlur.get()) _blurColor = blur->color();
}

float Popup::SlideDistance() const {
    float w = transform().Size().x;
    float g = Group ? Group->transform().Size().x : 0;
    return w / 2 + g / 2;
}

void Popup::Show() {
    engine::GameObject* self = gameObject();
    self->SetAsLastSibling();
    StopAllTweens();
    // The newest request wins: a hide slide still under way must not close the dialog again.
    _slide.Kill();
    _hiding = false;
    self->SetActive(true);
    if (auto* blur = BackgroundBlur.get()) {
        blur->raycastTarget = true;
        blur->SetColor(_blurColor.WithAlpha(0));
        engine::Ref<Popup> me = this;
        _backgroundBlurTween = engine::tw::Color(blur, _blurColor, _timeOpen).OnComplete([me] {
            if (auto* p = me.get()) p->OnShowComplete();
        });
    }
    if (auto* group = Group.get()) {
        group->transform().SetAnchoredPosition({-SlideDistance(), 0});
        _slide = engine::tw::AnchorPosX(group, 0, _timeOpen);
    }
}

void Popup::Hide() {
    StopAllTweens();
    _slide.Kill();
    _hiding = true;
    engine::Ref<Popup> me = this;
    auto close = [me] {
        if (auto* p = me.get()) {
            p->_hiding = false;
            p->gameObject()->SetActive(false);
        }
    };
    if (auto* group = Group.get())
        _slide = engine::tw::AnchorPosX(group, SlideDistance(), _timeOpen).OnComplete(close);
    else
        close();
    // Not a fade-out: the backdrop stays at its full colour and goes with the dialog. What lies
    // under it takes the pointer at once: a new game plays while the panel slides away.
    if (auto* blur = BackgroundBlur.get()) {
        blur->raycastTarget = false;
        _backgroundBlurTween = engine::tw::Color(blur, _blurColor, _timeOpen);
    }
}

void Popup::CloseNow() {
    StopAllTweens();
    _slide.Kill();
    _hiding = false;
    gameObject()->SetActive(false);
}

void Popup::StopAllTweens() { _backgroundBlurTween.Kill(); }
