// Opening a Type-8 signature image from the Type-8 page: the size fields' key
// filter, the expected size of uncompressed data, the storage form guessed
// from the file size and the decoding into a 24-bit picture.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "core/type8.h"
#include "core/view_math.h"

namespace lumora {

// Width and height of a Type-8 image lie in 1..4000.
constexpr int kType8MaxSide = 4000;

// The key filter of the width and height fields: Home, End, Tab, Delete,
// Backspace, Left and Right always pass; any other key is dropped once the
// field holds 4 characters and nothing is selected; otherwise only digits of
// the main keyboard or the number pad pass.
bool type8SizeKeyPasses(KeyClass key, const QString &text, bool hasSelection);

// The size field's text as a number; text that is not one counts as 0.
int type8SizeValue(const QString &text);

// Bytes of uncompressed data of a width x height image: ceil(width / 8) x height.
qint64 type8ExpectedSize(int width, int height);

// The storage form a file of fileSize bytes has by its size: shorter than the
// uncompressed size means Group 4 (1), otherwise uncompressed (0).
int type8CompressionBySize(qint64 fileSize, int width, int height);

// Decodes Type-8 data. Uncompressed: the first ceil(width / 8) x height bytes
// when the data holds at least that many, no image when it is shorter. Group
// 4: the whole data. invert turns pure black (0) white and every other pixel
// black. A null picture when there is no image.
QImage decodeType8Picture(const QByteArray &data, const Type8Geometry &geometry, bool invert);

}  // namespace lumora
