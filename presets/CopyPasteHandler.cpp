#include "presets/CopyPasteHandler.h"

CopyPasteHandler::CopyPasteHandler(PresetInterface* p, QSettings* s, QObject* parent)
    : QObject(parent), presets(p), settings(s)
{
}

void CopyPasteHandler::slotClearPreset() {}
void CopyPasteHandler::slotCopyPreset() {}
void CopyPasteHandler::slotPastePreset() {}
void CopyPasteHandler::slotPasteNewPreset() {}
