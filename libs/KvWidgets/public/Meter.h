#pragma once

#include "Handle.h"
#include "Parameter.h"

#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPixmap>

#include <vector>

class QOpenGLShaderProgram;

namespace NKorvid {

// A strip of up to 48 vertical level meters, each a level bar and a peak
// marker, drawn with OpenGL from three pictures (unlit, lit, ruler) as
// textures. A meter bound to parameters polls its level and peak parameters
// every 40 ms on the GUI thread while it is shown, and runs no timer while
// hidden; each read goes through the parameter's own lock, so every value is
// seen whole.
class CMeter : public QOpenGLWidget, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    enum : int { kMaxChannels = 48, kPollMs = 40 };

    // inFirstIndex -1: not bound to parameters (levels only through
    // SetMeterValue and SetPeak).
    CMeter(QWidget* inParent, int inNumChannel, int inGroupSize, int inFirstIndex, int inBridgeStyle, int inRow,
           int inLevelParmID, int inPeakParmID);
    ~CMeter() override;

    // Nothing while hidden or when the value is the stored one; otherwise
    // stored within the range.
    void SetMeterValue(double inDB, int inChannel);
    void SetPeak(double inDB, int inChannel);
    double GetMeterValue(int inChannel) const { return mLevel[inChannel]; }
    double GetPeak(int inChannel) const { return mPeak[inChannel]; }
    double GetMinimum() const { return mMin; }
    double GetMaximum() const { return mMax; }

    // Where the row's meter type sends the levels from.
    void SetParmID(int inLevelParmID);
    int GetParmID() const { return mLevelParmID; }

    int GetGroupWidth(int inIndex) const;
    int GetRowWidth() const;
    int GetChannelX(int inChannel) const { return mPositions[inChannel]; }
    int GetNumChannels() const { return mNumChannel; }
    int GetMeterHeight() const { return mOn.height(); }
    int RulerWidth() const { return mRuler.isNull() ? 0 : mRuler.width(); }
    // The polls made while visible, for tests that wait for one.
    unsigned long GetPollCount() const { return mPolls; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Read by the meter row.
    int mGap;
    int mGroupGap;
    QPixmap mRuler;

protected:
    void timerEvent(QTimerEvent* inEvent) override;
    void showEvent(QShowEvent* inEvent) override;
    void hideEvent(QHideEvent* inEvent) override;
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int inWidth, int inHeight) override;

private:
    struct GLTexInfo {
        unsigned mName = 0;
        float mHScale = 1.0f;
        float mVScale = 1.0f;
        int mWidth = 0;
        int mHeight = 0;
    };

    void UpdateMeterPositions();
    void UploadGLTexture(GLTexInfo& outInfo, const QPixmap& inPicture);
    void ReleaseGL();
    // Appends one textured rectangle (two triangles) in pixels.
    static void AddQuad(std::vector<float>& ioData, int inX, int inY, int inW, int inH, int inTX, int inTY);
    void DrawQuads(const GLTexInfo& inTexture, const std::vector<float>& inData, float inShade);

    int mNumChannel;
    int mGroupSize;
    int mFirstIndex;
    int mRow;
    int mLevelParmID;
    int mPeakParmID;
    bool mBridgeStyle;
    double mLevel[kMaxChannels];
    double mPeak[kMaxChannels];
    double mMin;
    double mMax;
    double mRange;
    QPixmap mOff;
    QPixmap mOn;
    std::vector<int> mPositions;
    GLTexInfo mOffTex;
    GLTexInfo mOnTex;
    GLTexInfo mRulerTex;
    QOpenGLShaderProgram* mProgram;
    bool mGLReady;
    unsigned long mPolls;
    int mPollTimer;
    QMetaObject::Connection mContextConnection;
};

} // namespace NKorvid
