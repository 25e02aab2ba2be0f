#include "presets/ImportExportHandler.h"

ImportExportHandler::ImportExportHandler(PresetInterface* p, QWidget* parent) : QWidget(parent), presets(p)
{
    hide();
}

void ImportExportHandler::slotExportPreset() {}
void ImportExportHandler::slotImportPreset() {}
void ImportExportHandler::slotImportOldPreset() {}
