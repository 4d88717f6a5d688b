#include "mojang/rules.h"

namespace tw::mojang {
namespace {

bool os_condition_holds(const Rule& rule, TargetOs os) {
    // Only the name is compared, byte for byte; arch and version are held but never judged.
    return !rule.os || !rule.os->name || *rule.os->name == os_name(os);
}

// The launcher claims no feature, so a rule that asks for one never applies; a feature
// listed as false asks for nothing.
bool feature_condition_holds(const Rule& rule) {
    if (!rule.features) return true;
    for (const auto& [feature, wanted] : *rule.features)
        if (wanted) return false;
    return true;
}

}  // namespace

std::string_view os_name(TargetOs os) {
    switch (os) {
    case TargetOs::Osx: return "osx";
    case TargetOs::Linux: return "linux";
    case TargetOs::Windows: return "windows";
    }
    return "linux";
}

bool rules_allow(const std::vector<Rule>& rules, TargetOs os) {
    if (rules.empty()) return true;
    bool allowed = false;
    for (const Rule& rule : rules) {
        if (!os_condition_holds(rule, os) || !feature_condition_holds(rule)) continue;
        if (rule.action == "allow") allowed = true;
        else if (rule.action == "disallow") allowed = false;
    }
    return allowed;
}

std::optional<ArtifactChoice> library_artifact_for(const Library& library, TargetOs os) {
    if (library.rules && !rules_allow(*library.rules, os)) return std::nullopt;

    if (library.natives && library.downloads && library.downloads->classifiers) {
        const auto native_entry = library.natives->find(std::string(os_name(os)));
        if (native_entry != library.natives->end()) {
            // NB: the classifier name is used as written; a "${arch}" inside it is not
            // substituted, so it matches only a classifier spelled the same way.
            const auto& classifiers = *library.downloads->classifiers;
            const auto classifier = classifiers.find(native_entry->second);
            if (classifier != classifiers.end()) return ArtifactChoice{classifier->second, true};
        }
    }
    if (library.downloads && library.downloads->artifact)
        return ArtifactChoice{*library.downloads->artifact, false};
    return std::nullopt;
}

}  // namespace tw::mojang
