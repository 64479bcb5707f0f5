// The shader library's public boundary: two factory functions and one abstract
// interface. The caller owns the window, the OpenGL context, its pixel format
// and the buffer swap; every operation that touches OpenGL runs on the thread
// whose context is current (the object has no lock).
//
// Calling order: CreateShaderObject -> make the context current -> Init (check
// its result: a negative code, the driver's log in ShaderObjectLog) ->
// SetWindowSize, SetPictureSize -> optional SetParam and setters -> per picture
// Draw(y, u, v) and the caller's swap -> DestroyShaderObject (context current).
#pragma once

#define SORBEL_API __attribute__((visibility("default")))

// Results of Init (0 success).
enum SorbelResult {
    SORBEL_OK = 0,
    SORBEL_ERR_ENTRY_POINTS = -2,  // OpenGL 2.0 / vertex-array entry points missing
    SORBEL_ERR_COMPILE = -3,       // a shader did not compile (driver log kept)
    SORBEL_ERR_LINK = -4,          // the program did not link (driver log kept)
    SORBEL_ERR_ARGUMENT = -1,      // typed setters and getters: bad record, size or index
};

class SORBEL_API CSorbel {
public:
    CSorbel();
    CSorbel(const CSorbel&);
    CSorbel& operator=(const CSorbel&);
    virtual ~CSorbel();

    virtual int Init() = 0;
    virtual int DrawBowl(int positionAttr, int textureAttr) = 0;
    virtual int DrawPanorama(int positionAttr, int textureAttr) = 0;
    virtual int SetFisheyeParam(int lensType, float pictureHeight, float pictureWidth,
                                float centreX, float centreY, float radius) = 0;
    virtual int UseProgram(int on) = 0;
    virtual int SetWindowSize(int width, int height) = 0;
    virtual int SetPictureSize(int width, int height) = 0;
    virtual int GetScaleParam(float* x, float* y, float* z) = 0;
    virtual int GetRotateParam(float* x, float* y, float* z) = 0;
    virtual int GetTransformParam(float* x, float* y, float* z) = 0;
    virtual int SetScaleParam(float x, float y, float z, int mask) = 0;
    virtual int SetRotateParam(float x, float y, float z, int mask) = 0;
    virtual int SetTransformParam(float x, float y, float z, int mask) = 0;
    virtual float GetPercentParam() = 0;
    virtual float GetRadiusParam() = 0;
    virtual float GetModeyParam() = 0;
    virtual int SetPercentParam(float percent) = 0;
    virtual int SetRadiusParam(float radius) = 0;
    virtual int SetModeyParam(float modey) = 0;
    virtual int SetParam(int type, const void* record, int size, int unused) = 0;
    virtual int GetParam(int type, void* record, int size, int unused) = 0;
    virtual int Draw(const unsigned char* y, const unsigned char* u, const unsigned char* v,
                     int unused1, int unused2, int unused3) = 0;
};

// A new renderer; no OpenGL call. nullptr when memory is short.
extern "C++" SORBEL_API CSorbel* CreateShaderObject();
// Releases the object's OpenGL objects (its context must be current), then
// deletes it. Returns 0; a null object is ignored.
extern "C++" SORBEL_API int DestroyShaderObject(CSorbel* object);
// The driver's compile or link log of the last failed Init ("" when none);
// valid until the next Init or DestroyShaderObject.
extern "C++" SORBEL_API const char* ShaderObjectLog(CSorbel* object);
