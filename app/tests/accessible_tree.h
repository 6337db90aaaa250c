// The accessibility tree of a window as a reader meets it: Qt's QAccessible interfaces walked from the
// window's root in the order a reader reads them, no reader needed. Invisible branches are left out, as a
// reader leaves them out. Turn accessibility on before the page is made: Qt's controls set their own role
// and state only while it is on.
#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#if defined(__linux__)
#include <dlfcn.h>
#endif

namespace vorn::test {

struct AccessibleNode {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QString value;           // QAccessible::Value: a text field's text, a slider's value, ...
    QString text;            // the text interface's whole text (static text, fields), where there is one
    QAccessible::State state;
    QPointer<QObject> object;
    QRect rect;              // on screen
    int depth = 0;           // 0 for the window's own children

    bool focusable() const { return state.focusable; }
    // A Tab stop: Qt reports every item of a Quick scene as focusable, so this asks the item itself.
    bool takesTab() const {
        auto* item = qobject_cast<QQuickItem*>(object.data());
        if (!item || !item->isEnabled()) return false;
        if (item->activeFocusOnTab()) return true;
        const QVariant policy = item->property("focusPolicy");
        return policy.isValid() && (policy.toInt() & Qt::TabFocus) != 0;
    }
    // What a reader says for the node: its name, else its value.
    QString reading() const { return name.isEmpty() ? value : name; }
};

// Turns Qt's accessibility on for the process, as a reader's bridge would. Headless (the offscreen
// platform) no bridge turns it on, and no public call does: the platform's accessibility is reached
// through Qt's exported entry points. Call it before the page is made.
inline void activateAccessibility() {
    if (QAccessible::isActive()) return;
#if defined(__linux__)
    using Accessibility = void* (*)(const void* integration);
    using SetActive = void (*)(void* accessibility, bool on);
    auto** integration = static_cast<void**>(dlsym(RTLD_DEFAULT, "_ZN22QGuiApplicationPrivate20platform_integrationE"));
    auto accessibility = reinterpret_cast<Accessibility>(dlsym(RTLD_DEFAULT, "_ZNK20QPlatformIntegration13accessibilityEv"));
    auto setActive = reinterpret_cast<SetActive>(dlsym(RTLD_DEFAULT, "_ZN22QPlatformAccessibility9setActiveEb"));
    if (integration && *integration && accessibility && setActive)
        if (void* platform = accessibility(*integration)) setActive(platform, true);
#endif
    if (!QAccessible::isActive()) QAccessible::setActive(true);
}

// Every node under `window`'s root, depth first, in the order the interfaces give their children (a
// reader's order). `keepInvisible` keeps the branches that report themselves invisible.
inline std::vector<AccessibleNode> accessibleTree(QQuickWindow& window, bool keepInvisible = false) {
    std::vector<AccessibleNode> nodes;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    if (!root) return nodes;
    QSet<QAccessibleInterface*> seen;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* iface, int depth) {
        const int count = iface->childCount();
        for (int i = 0; i < count; ++i) {
            QAccessibleInterface* child = iface->child(i);
            if (!child || !child->isValid() || seen.contains(child)) continue;
            seen.insert(child);
            const QAccessible::State state = child->state();
            if (state.invisible && !keepInvisible) continue;
            AccessibleNode node;
            node.role = child->role();
            node.name = child->text(QAccessible::Name);
            node.description = child->text(QAccessible::Description);
            node.value = child->text(QAccessible::Value);
            if (QAccessibleTextInterface* t = child->textInterface()) node.text = t->text(0, t->characterCount());
            node.state = state;
            node.object = child->object();
            node.rect = child->rect();
            node.depth = depth;
            nodes.push_back(node);
            walk(child, depth + 1);
        }
    };
    walk(root, 0);
    return nodes;
}

// --- finders -------------------------------------------------------------------------------------------

inline const AccessibleNode* findNode(const std::vector<AccessibleNode>& nodes,
                                      const std::function<bool(const AccessibleNode&)>& test) {
    for (const AccessibleNode& n : nodes)
        if (test(n)) return &n;
    return nullptr;
}

inline std::vector<const AccessibleNode*> findNodes(const std::vector<AccessibleNode>& nodes,
                                                    const std::function<bool(const AccessibleNode&)>& test) {
    std::vector<const AccessibleNode*> found;
    for (const AccessibleNode& n : nodes)
        if (test(n)) found.push_back(&n);
    return found;
}

// The first node whose name is `name`, exactly.
inline const AccessibleNode* findByName(const std::vector<AccessibleNode>& nodes, const QString& name) {
    return findNode(nodes, [&](const AccessibleNode& n) { return n.name == name; });
}

// The first node whose name or description holds `part`.
inline const AccessibleNode* findReading(const std::vector<AccessibleNode>& nodes, const QString& part) {
    return findNode(nodes, [&](const AccessibleNode& n) {
        return n.name.contains(part) || n.description.contains(part) || n.value.contains(part);
    });
}

inline std::vector<const AccessibleNode*> findByRole(const std::vector<AccessibleNode>& nodes, QAccessible::Role role) {
    return findNodes(nodes, [&](const AccessibleNode& n) { return n.role == role; });
}

// The Tab stops among the nodes.
inline std::vector<const AccessibleNode*> tabStops(const std::vector<AccessibleNode>& nodes) {
    return findNodes(nodes, [](const AccessibleNode& n) { return n.takesTab(); });
}

inline std::vector<const AccessibleNode*> focusableNodes(const std::vector<AccessibleNode>& nodes) {
    return findNodes(nodes, [](const AccessibleNode& n) { return n.focusable(); });
}

// The node of `object`, if it is in the tree.
inline const AccessibleNode* findByObject(const std::vector<AccessibleNode>& nodes, const QObject* object) {
    return findNode(nodes, [&](const AccessibleNode& n) { return n.object == object; });
}

// The nodes under `object`'s node (its branch, itself left out), in reading order.
inline std::vector<AccessibleNode> branchOf(const std::vector<AccessibleNode>& nodes, const QObject* object) {
    std::vector<AccessibleNode> branch;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].object != object) continue;
        for (size_t j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j) branch.push_back(nodes[j]);
        break;
    }
    return branch;
}

// What a reader reads going through the nodes one by one: each node's name (else its value), empty ones
// left out, joined by `separator`.
inline QString readingOf(const std::vector<AccessibleNode>& nodes, const QString& separator = QStringLiteral(" | ")) {
    QStringList parts;
    for (const AccessibleNode& n : nodes) {
        const QString r = n.reading();
        if (!r.isEmpty()) parts << r;
    }
    return parts.join(separator);
}

// One line per node, indented by depth: for a failing test's message.
inline QString dumpTree(const std::vector<AccessibleNode>& nodes) {
    QString out;
    for (const AccessibleNode& n : nodes) {
        out += QString(n.depth * 2, QLatin1Char(' '));
        out += QStringLiteral("[0x%1]").arg(int(n.role), 0, 16);
        if (n.takesTab()) out += QStringLiteral(" tab");
        if (n.state.checkable) out += n.state.checked ? QStringLiteral(" checked") : QStringLiteral(" unchecked");
        if (n.state.expandable) out += n.state.expanded ? QStringLiteral(" expanded") : QStringLiteral(" collapsed");
        if (n.state.selected) out += QStringLiteral(" selected");
        if (n.state.disabled) out += QStringLiteral(" disabled");
        out += QStringLiteral(" \"%1\"").arg(n.name);
        if (!n.description.isEmpty()) out += QStringLiteral(" desc=\"%1\"").arg(n.description);
        if (!n.value.isEmpty() && n.value != n.name) out += QStringLiteral(" value=\"%1\"").arg(n.value);
        if (!n.text.isEmpty() && n.text != n.name) out += QStringLiteral(" text=\"%1\"").arg(n.text);
        if (n.object) out += QStringLiteral(" (%1)").arg(n.object->objectName());
        out += QLatin1Char('\n');
    }
    return out;
}

}  // namespace vorn::test
