// The main window's key preview: while it is on, the window sees every key
// press before the focused control (its FormKeyDown). Handlers that open
// dialogs or redraw the view switch it off while they run, through a
// KeyPreviewPause.
#pragma once

class TKeyPreview {
public:
    bool enabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }

private:
    bool enabled_ = true;
};

// Key preview off for a scope, on again at its end.
class KeyPreviewPause {
public:
    explicit KeyPreviewPause(TKeyPreview *preview) : preview_(preview)
    {
        if (preview_)
            preview_->setEnabled(false);
    }
    ~KeyPreviewPause()
    {
        if (preview_)
            preview_->setEnabled(true);
    }
    KeyPreviewPause(const KeyPreviewPause &) = delete;
    KeyPreviewPause &operator=(const KeyPreviewPause &) = delete;

private:
    TKeyPreview *preview_;
};
