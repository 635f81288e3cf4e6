/*
 * An OpenGL widget that draws a row of vertical level meters in groups, with a dB ruler before
 * each group in the bridge style. The constructor loads the strip pictures, places the channels
 * and fixes the widget's size. While the widget is shown and bound to parameters, a timer reads
 * each channel's level and peak, clamps them into mLevel and mPeak, and asks for a repaint.
 * initializeGL builds the shader and textures, paintGL turns the stored values into textured
 * quads, and ReleaseGL frees the GL objects before the context goes.
 */
#include "Meter.h"

#include "KvMeterUtils.h"
#include "ParmManager.h"
#include "PortingAssert.h"

#include <QImage>
#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

namespace NKorvid {

namespace {

const char* const kImagePath = ":/KvWidgets/images/";

// Registers the resource tree first, so loading works however early the first meter is built; a
// missing file gives a null pixmap, which UploadGLTexture skips.
QPixmap Picture(const char* inName)
{
    InitResources();
    return QPixmap(QString::fromLatin1(kImagePath) + QString::fromLatin1(inName));
}

// Textured quads in pixels: an orthographic projection with the origin at the
// bottom left, texture coordinates in texels scaled to the texture's size.
const char* const kVertexShader = "attribute vec2 aPos;\n"
                                  "attribute vec2 aTex;\n"
                                  "uniform mat4 uMatrix;\n"
                                  "uniform vec2 uTexScale;\n"
                                  "varying vec2 vTex;\n"
                                  "void main() {\n"
                                  "    vTex = aTex * uTexScale;\n"
                                  "    gl_Position = uMatrix * vec4(aPos, 0.0, 1.0);\n"
                                  "}\n";
// DrawQuads passes one grey for red, green and blue and 1 for alpha, so a shade of 0.6 dims a
// picture's colour and leaves its alpha alone.
const char* const kFragmentShader = "uniform sampler2D uTexture;\n"
                                    "uniform vec4 uShade;\n"
                                    "varying vec2 vTex;\n"
                                    "void main() {\n"
                                    "    gl_FragColor = texture2D(uTexture, vTex) * uShade;\n"
                                    "}\n";

} // namespace

// A negative inFirstIndex leaves the meter unbound: its range stays -100 to 0 dB and no poll ever
// starts. A group size of zero or less becomes 1, because positions and group widths divide by it.
CMeter::CMeter(QWidget* inParent, int inNumChannel, int inGroupSize, int inFirstIndex, int inBridgeStyle, int inRow,
               int inLevelParmID, int inPeakParmID)
    : QOpenGLWidget(inParent)
    , mGap(0)
    , mGroupGap(0)
    , mNumChannel(inNumChannel)
    , mGroupSize(inGroupSize > 0 ? inGroupSize : 1)
    , mFirstIndex(inFirstIndex)
    , mRow(inRow)
    , mLevelParmID(inLevelParmID)
    , mPeakParmID(inPeakParmID)
    , mBridgeStyle(inBridgeStyle != 0)
    , mMin(-100.0)
    , mMax(0.0)
    , mRange(100.0)
    , mProgram(nullptr)
    , mGLReady(false)
    , mPolls(0)
    , mPollTimer(0)
{
    PORTING_ASSERT(inNumChannel <= kMaxChannels);
    if (mFirstIndex >= 0) {
        // Bound meters start at the scale's bottom, -48 dB, and end at the level parameter's
        // maximum for the first channel.
        mMin = -48.0;
        CHandle<CParameter> level = CParmManager::Instance()->GetParmHandle(mLevelParmID);
        PORTING_ASSERT(level.GetPointer() != nullptr);
        mMax = level->GetMax<tCont>(CIndex(static_cast<uint16_t>(mRow), static_cast<uint16_t>(mFirstIndex)));
    }
    mRange = mMax - mMin;
    for (int i = 0; i < kMaxChannels; ++i) {
        mLevel[i] = mMin;
        mPeak[i] = mMin;
    }
    if (mBridgeStyle) {
        mOff = Picture("MBMeterOff.png");
        mOn = Picture("MBMeterOn.png");
        mRuler = Picture("MBRuler.png");
    } else {
        mOff = Picture("MeterVMOff.png");
        mOn = Picture("MeterVMOn.png");
    }
    mGap = mOff.width() / 2;
    mGroupGap = mOff.width() + mGap;
    // The positions must come first, because the row width is read from the last position.
    UpdateMeterPositions();
    setFixedSize(GetRowWidth(), mOff.height());
}

CMeter::~CMeter()
{
    // The context goes while the base class is destroyed: release first, and
    // hear of it no more.
    disconnect(mContextConnection);
    ReleaseGL();
}

QSize CMeter::sizeHint() const
{
    return QWidget::sizeHint();
}

QSize CMeter::minimumSizeHint() const
{
    return QWidget::sizeHint();
}

// Each channel's left edge is one strip-plus-gap step per earlier channel, one extra group gap per
// earlier group, and one ruler width for each group up to and including its own. With a 12-wide
// strip, groups of 2 and ruler width R, channels 0, 1 and 2 sit at R, 18 + R and 54 + 2R.
void CMeter::UpdateMeterPositions()
{
    const int ruler = RulerWidth();
    mPositions.resize(static_cast<size_t>(std::max(mNumChannel, 0)));
    for (int channel = 0; channel < mNumChannel; ++channel) {
        const int g = channel / mGroupSize;
        mPositions[static_cast<size_t>(channel)] = g * mGroupGap + (mOff.width() + mGap) * channel + (g + 1) * ruler;
    }
}

// The group's ruler plus its strips, the last group holding only what is left: five channels in
// groups of 2 make three groups, the third with one strip.
int CMeter::GetGroupWidth(int inIndex) const
{
    const int numGroups = (mNumChannel + mGroupSize - 1) / mGroupSize;
    PORTING_ASSERT(inIndex < numGroups);
    const int inGroup = std::min(mGroupSize, mNumChannel - inIndex * mGroupSize);
    return RulerWidth() + inGroup * (mOff.width() + mGap);
}

int CMeter::GetRowWidth() const
{
    if (mPositions.empty())
        return 0;
    return mPositions.back() + mOff.width() + mGap;
}

void CMeter::SetMeterValue(double inDB, int inChannel)
{
    // Ignored while hidden, for a channel out of range, or for an unchanged value; otherwise the
    // value is clamped to the meter's range and shows at the next repaint, which this does not
    // request.
    if (isHidden() || inChannel < 0 || inChannel >= mNumChannel || inDB == mLevel[inChannel])
        return;
    mLevel[inChannel] = std::min(std::max(inDB, mMin), mMax);
}

void CMeter::SetPeak(double inDB, int inChannel)
{
    if (isHidden() || inChannel < 0 || inChannel >= mNumChannel || inDB == mPeak[inChannel])
        return;
    mPeak[inChannel] = std::min(std::max(inDB, mMin), mMax);
}

void CMeter::SetParmID(int inLevelParmID)
{
    // Only the level parameter changes; the poll reads it from the next tick, while mMax keeps the
    // value read in the constructor.
    mLevelParmID = inLevelParmID;
}

void CMeter::timerEvent(QTimerEvent* inEvent)
{
    (void)inEvent;
    // Unbound meters never poll; a missing parameter skips the whole tick and leaves the last
    // values on screen.
    if (!isVisible() || mFirstIndex < 0)
        return;
    CParmManager* parms = CParmManager::Instance();
    const CHandle<CParameter> level = parms->GetParmHandle(mLevelParmID);
    const CHandle<CParameter> peak = parms->GetParmHandle(mPeakParmID);
    if (level.GetPointer() == nullptr || peak.GetPointer() == nullptr)
        return;
    for (int i = 0; i < mNumChannel; ++i) {
        // Channel i reads both parameters at (mRow, mFirstIndex + i), each cut to 16 bits.
        const CIndex index(static_cast<uint16_t>(mRow), static_cast<uint16_t>(mFirstIndex + i));
        SetMeterValue(level->Get<tCont>(index), i);
        SetPeak(peak->Get<tCont>(index), i);
    }
    ++mPolls;
    update();
}

// The poll runs only while shown: the main window keeps a hidden bridge per
// console, whose meters would otherwise wake the GUI thread for nothing.
void CMeter::showEvent(QShowEvent* inEvent)
{
    QOpenGLWidget::showEvent(inEvent);
    // The zero check keeps a repeated show from starting a second timer.
    if (mFirstIndex >= 0 && mPollTimer == 0)
        mPollTimer = startTimer(kPollMs);
}

void CMeter::hideEvent(QHideEvent* inEvent)
{
    if (mPollTimer != 0) {
        killTimer(mPollTimer);
        mPollTimer = 0;
    }
    QOpenGLWidget::hideEvent(inEvent);
}

void CMeter::initializeGL()
{
    // initializeGL runs again when the widget gets a new context, so the old program and textures
    // are dropped first. If a shader fails, mGLReady stays false and paintGL only clears.
    ReleaseGL();
    initializeOpenGLFunctions();
    mProgram = new QOpenGLShaderProgram;
    if (!mProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
        !mProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader) || !mProgram->link()) {
        delete mProgram;
        mProgram = nullptr;
        return;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    // Blending is off, so each quad overwrites what lies under it, and the drawing order in
    // paintGL decides what shows.
    glDisable(GL_BLEND);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    UploadGLTexture(mOffTex, mOff);
    UploadGLTexture(mOnTex, mOn);
    // Only the bridge style has a ruler; otherwise the ruler list in paintGL stays empty and
    // DrawQuads skips it.
    if (mBridgeStyle)
        UploadGLTexture(mRulerTex, mRuler);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Textures go with the context; the context may go before the widget.
    disconnect(mContextConnection);
    mContextConnection = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &CMeter::ReleaseGL);
    mGLReady = true;
}

void CMeter::ReleaseGL()
{
    // Nothing to free without a program or a ready state, so a second call returns here.
    if (!mGLReady && mProgram == nullptr)
        return;
    if (context() != nullptr) {
        // The texture names belong to the context, so the context is made current before they and
        // the program are deleted.
        makeCurrent();
        unsigned names[3] = {mOffTex.mName, mOnTex.mName, mRulerTex.mName};
        for (unsigned name : names) {
            if (name != 0)
                glDeleteTextures(1, &name);
        }
        delete mProgram;
        doneCurrent();
    } else {
        delete mProgram;
    }
    mProgram = nullptr;
    mOffTex = GLTexInfo();
    mOnTex = GLTexInfo();
    mRulerTex = GLTexInfo();
    mGLReady = false;
}

// For the 12 by 81 bridge strip the canvas is 16 by 128, the picture is drawn from row 47 down,
// and the scales 1/16 and 1/128 turn AddQuad's texel coordinates into the 0..1 range the sampler
// uses. After the flip, texel row 0 is the picture's bottom row.
void CMeter::UploadGLTexture(GLTexInfo& outInfo, const QPixmap& inPicture)
{
    if (inPicture.isNull())
        return;
    // A power-of-two canvas with the picture against its bottom edge, then
    // mirrored so that the first row is the bottom one, as OpenGL counts.
    // The colours go up as they are (RGBA bytes).
    const int canvasWidth = RoundUpToNearestPowerOf2(inPicture.width());
    const int canvasHeight = RoundUpToNearestPowerOf2(inPicture.height());
    QImage canvas(canvasWidth, canvasHeight, QImage::Format_RGBA8888);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        // Source mode copies the pixels, alpha included, instead of blending them over the
        // transparent fill.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawPixmap(0, canvasHeight - inPicture.height(), inPicture);
    }
    const QImage image = canvas.mirrored(false, true);
    outInfo.mHScale = 1.0f / static_cast<float>(canvasWidth);
    outInfo.mVScale = 1.0f / static_cast<float>(canvasHeight);
    outInfo.mWidth = inPicture.width();
    outInfo.mHeight = inPicture.height();
    GLuint name = 0;
    glGenTextures(1, &name);
    outInfo.mName = name;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.constBits());
}

void CMeter::resizeGL(int inWidth, int inHeight)
{
    glViewport(0, 0, inWidth, inHeight);
}

// Appends two triangles, six vertices of x, y, s, t, covering a rectangle in pixels from the
// bottom left; the texture rectangle has the same size at (inTX, inTY), so one texel lands on each
// pixel.
void CMeter::AddQuad(std::vector<float>& ioData, int inX, int inY, int inW, int inH, int inTX, int inTY)
{
    const float x0 = static_cast<float>(inX), y0 = static_cast<float>(inY);
    const float x1 = static_cast<float>(inX + inW), y1 = static_cast<float>(inY + inH);
    const float s0 = static_cast<float>(inTX), t0 = static_cast<float>(inTY);
    const float s1 = static_cast<float>(inTX + inW), t1 = static_cast<float>(inTY + inH);
    const float quad[] = {x0, y0, s0, t0, x0, y1, s0, t1, x1, y1, s1, t1,
                          x0, y0, s0, t0, x1, y1, s1, t1, x1, y0, s1, t0};
    ioData.insert(ioData.end(), quad, quad + sizeof(quad) / sizeof(quad[0]));
}

void CMeter::DrawQuads(const GLTexInfo& inTexture, const std::vector<float>& inData, float inShade)
{
    // The program must already be bound, as paintGL does. An empty list or a texture named 0 draws
    // nothing; the vertex count is the float count divided by four.
    if (inData.empty() || inTexture.mName == 0)
        return;
    glBindTexture(GL_TEXTURE_2D, inTexture.mName);
    mProgram->setUniformValue("uTexScale", inTexture.mHScale, inTexture.mVScale);
    mProgram->setUniformValue("uShade", inShade, inShade, inShade, 1.0f);
    const int stride = 4 * static_cast<int>(sizeof(float));
    mProgram->enableAttributeArray("aPos");
    mProgram->enableAttributeArray("aTex");
    mProgram->setAttributeArray("aPos", GL_FLOAT, inData.data(), 2, stride);
    mProgram->setAttributeArray("aTex", GL_FLOAT, inData.data() + 2, 2, stride);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(inData.size() / 4));
    mProgram->disableAttributeArray("aPos");
    mProgram->disableAttributeArray("aTex");
}

// Builds one vertex list per picture kind, then draws the lists in order: rulers, unlit strips,
// peak bands dimmed to 0.6, lit levels. Later quads cover earlier ones, so a peak inside the lit
// height is hidden. On an 81-pixel strip, a 0 dB peak fills rows 79 and 80 and a -8 dB level fills
// rows 0 to 47.
void CMeter::paintGL()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!mGLReady || mProgram == nullptr)
        return;
    const int h = mOn.height();
    const int w = mOn.width();
    const int ruler = RulerWidth();
    std::vector<float> rulers, offs, peaks, levels;
    for (int i = 0; i < mNumChannel; ++i) {
        const int x = mPositions[static_cast<size_t>(i)];
        if (mBridgeStyle && i % mGroupSize == 0)
            AddQuad(rulers, x - ruler, 0, ruler, mRuler.height(), 0, 0);
        AddQuad(offs, x, 0, mOff.width(), mOff.height(), 0, 0);
        if (mPeak[i] > mMin) {
            const int y = PeakBandRow(mPeak[i], h);
            // The band takes the same two rows of the lit picture, so it has the colour of its
            // height.
            AddQuad(peaks, x, y, w, 2, 0, y);
        }
        if (mLevel[i] > mMin) {
            const int lit = LevelPixels(mLevel[i], h);
            if (lit > 0)
                AddQuad(levels, x, 0, w, lit, 0, 0);
        }
    }
    QMatrix4x4 matrix;
    // Widget pixels with the origin at the bottom left, matching AddQuad's coordinates.
    matrix.ortho(0.0f, static_cast<float>(width()), 0.0f, static_cast<float>(height()), -1.0f, 1.0f);
    mProgram->bind();
    mProgram->setUniformValue("uMatrix", matrix);
    mProgram->setUniformValue("uTexture", 0);
    glActiveTexture(GL_TEXTURE0);
    DrawQuads(mRulerTex, rulers, 1.0f);
    DrawQuads(mOffTex, offs, 1.0f);
    DrawQuads(mOnTex, peaks, 0.6f);
    DrawQuads(mOnTex, levels, 1.0f);
    glBindTexture(GL_TEXTURE_2D, 0);
    mProgram->release();
}

} // namespace NKorvid
