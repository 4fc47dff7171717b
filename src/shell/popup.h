#pragma once
// The base of the dialogs: a backdrop that fades in and a panel that slides in from the left
// and out past the right.
#include "engine/tween.h"
#include "shell/base_controller.h"

class Popup : public BaseController {
    ENGINE_COMPONENT(Popup)
public:
    engine::ObjRef Group;
    engine::Ref<engine::Image> BackgroundBlur;
    engine::TweenHandle _backgroundBlurTween;
    engine::Color _blurColor;
    float _timeOpen = 0.3f;

    void Awake() override;

    virtual void Show();
    virtual void Hide();
    virtual void OnShowComplete() {}
    void StopAllTweens();
    // Gone at once, without its slide: another dialog takes its place.
    void CloseNow();

    // From a Hide until its slide has closed the dialog or a Show has taken over.
    bool IsHiding() const { return _hiding; }

protected:
    // A dialog on its way out ignores its buttons, so a second tap cannot run an action twice.
    template <class D>
    void Bind(engine::Button* button, void (D::*action)()) {
        if (!button) return;
        engine::Ref<D> self = static_cast<D*>(this);
        button->AddListener([self, action] {
            D* d = self.get();
            if (d && !d->IsHiding()) (d->*action)();
        });
    }

private:
    // From the panel's centre to just beyond the dialog's edge.
    float SlideDistance() const;

    engine::TweenHandle _slide;
    bool _hiding = false;
};
