/*
 * Answers designer type lookups from definition files by way of a modemcfg TypeInfoCache. Each
 * lookup copies name, version and port settings from the type found in the first folder holding
 * the file.
 */
#include "designer/definitiontypes.h"

namespace kelmor::designer {

TypeInfo DefinitionTypeInfo::Lookup(const std::string& definitionFileName) {
    const modemcfg::TypeInfo& info =
        cache_.ForType(modemcfg::FolderOf(folders_, definitionFileName), definitionFileName,
                       factoryMode_, prompter_);
    TypeInfo out;
    out.title = info.name;
    out.version = info.version;
    out.portSettings = info.settings;
    return out;
}

}  // namespace kelmor::designer
