#include "swf/bitmap/BitmapLibrary.h"

#include "swf/bitmap/BitmapDecoder.h"

#include <variant>

namespace swf {

void BitmapLibrary::setMovie(const Movie* movie) {
    m_movie = movie;
    m_images.clear();
    m_serial = movie ? movie->loadSerial() : 0;
}

void BitmapLibrary::sync() {
    if (m_movie && m_movie->loadSerial() != m_serial) {
        m_images.clear();
        m_serial = m_movie->loadSerial();
    }
}

QImage BitmapLibrary::bitmap(uint16_t characterId) {
    if (!m_movie) return {};
    sync();
    auto it = m_images.find(characterId);
    if (it != m_images.end()) return it->second;
    QImage image;
    const Dictionary& dict = m_movie->dictionary();
    if (const Character* c = dict.find(characterId)) {
        if (auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(c); raw && isBitmapTag((*raw)->tagCode)) {
            QString error;
            image = decodeBitmap(**raw, dict.jpegTables, &error);
            if (image.isNull()) m_lastError = QString("bitmap %1: %2").arg(characterId).arg(error);
        }
    }
    // Failures are kept too, so a broken bitmap is decoded once.
    m_images.emplace(characterId, image);
    return image;
}

} // namespace swf
