// Set classes: the set-class calculator of rsd set (theory/SetClasses.h),
// one set's class or the table of all 224.

#include "python/Convert.h"
#include "python/Objects.h"

#include "platform/Quoting.h"
#include "theory/PitchClassSet.h"

#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

namespace python {
namespace {

using theory::PitchClassSet;
using theory::PrimeRule;
using theory::SetClass;

// A class of the table; of a set given, with that set, and the rule its
// prime and normal forms follow.
struct SetClassObject {
    // Borrowed, never freed here: it is the address of a class that theory hands out by reference,
    // so that class must outlive every Python object made from it. The methods and getters
    // dereference it unchecked, so it must be set before the object reaches Python.
    const SetClass* c = nullptr;
    // Empty for a class of the table or one reached through another class. Its presence also
    // decides whether as_dict() adds the set, its normal form and the rule.
    std::optional<PitchClassSet> given;
    PrimeRule rule = PrimeRule::Forte;

    PitchClassSet Prime() const { return rule == PrimeRule::Rahn ? c->rahnPrimeForm : c->primeForm; }
    // Without a given set the prime form stands in, so the "set" and "normal_form" properties and
    // repr always have a set to work on, and that set follows the rule.
    PitchClassSet Set() const { return given.value_or(Prime()); }
};

// Turns the Python argument into the enum. The match is exact, so "Rahn" with a capital raises
// ValueError just as an unknown word does.
PrimeRule RuleOf(const std::string& rule)
{
    if (rule == "forte")
        return PrimeRule::Forte;
    if (rule == "rahn")
        return PrimeRule::Rahn;
    throw py::value_error("rule must be \"forte\" or \"rahn\", not " + py::repr(py::str(rule)).cast<std::string>() +
                          ".");
}

const char* RuleName(PrimeRule rule) { return rule == PrimeRule::Rahn ? "rahn" : "forte"; }

py::list Classes(PitchClassSet set) { return Numbers(set.Classes()); }

py::object Related(const SetClass* c, PrimeRule rule)
{
    // A class may have no partner, as with z_partner. None has to be returned here, since an
    // object around a null pointer would crash at its first property.
    if (c == nullptr)
        return py::none();
    return py::cast(SetClassObject{c, std::nullopt, rule});
}

py::list RelatedList(const std::vector<const SetClass*>& classes, PrimeRule rule)
{
    py::list list;
    for (const SetClass* c : classes)
        list.append(SetClassObject{c, std::nullopt, rule});
    return list;
}

// The name alone, where Related gives a whole object: as_dict() holds plain values, and a class
// without a partner becomes None there too.
py::object Name(const SetClass* c)
{
    // Both branches are spelled as py::object because the conditional operator finds no common
    // type for py::str and py::none.
    return c ? py::object(py::str(std::string(c->name))) : py::object(py::none());
}

py::list NameList(const std::vector<const SetClass*>& classes)
{
    py::list list;
    for (const SetClass* c : classes)
        list.append(std::string(c->name));
    return list;
}

// The fields and their order of rsd set --json: of a set given, or of an
// entry of the table.
py::dict SetClassDict(const SetClassObject& x)
{
    // A Python dict keeps insertion order, so the order of the assignments below is the order of
    // the fields. Moving one changes what a caller sees when the dict is printed or dumped.
    const SetClass& c = *x.c;
    py::dict d;
    d["forte_name"] = Name(&c);
    d["cardinality"] = c.cardinality;
    // Repeats one of the next two fields, whichever x.rule picks; those two are given whatever the
    // rule.
    d["prime_form"] = Classes(x.Prime());
    d["forte_prime_form"] = Classes(c.primeForm);
    d["rahn_prime_form"] = Classes(c.rahnPrimeForm);
    d["interval_vector"] = Numbers(c.intervalVector);
    d["z_partner"] = Name(c.zPartner);
    d["complement"] = Name(c.complement);
    d["m5_partner"] = Name(c.m5Partner);
    d["transpositions"] = c.transpositions;
    d["inversions"] = c.inversions;
    d["contains"] = NameList(theory::ContainedClasses(c));
    d["contained_in"] = NameList(theory::ContainingClasses(c));
    // Tests given itself, not Set(), which would fall back to the prime form and make a table
    // entry look like a set somebody asked about.
    if (x.given) {
        d["set"] = Classes(*x.given);
        d["normal_form"] = Numbers(theory::NormalForm(*x.given, x.rule));
        d["rule"] = RuleName(x.rule);
    }
    return d;
}

// A set as rsd set takes it: a class by its name (then its prime form),
// pitch classes typed in, or any integers (each taken mod 12).
PitchClassSet SetOfText(const std::string& text)
{
    // Names are tried first, so text that is a class's name is never read as pitch classes. The
    // rule isn't known here: the set is Forte's prime form, even under rule="rahn", where
    // prime_form still gives Rahn's.
    if (const SetClass* c = theory::FindSetClass(text))
        return c->primeForm;
    try {
        return PitchClassSet::Of(theory::ReadClasses(text).classes);
    } catch (const std::invalid_argument& e) {
        // Rethrown as ValueError with the accepted spellings and the text quoted, keeping the
        // reader's own reason at the end.
        throw py::value_error("A set is pitch classes (\"0 1 4 6\", \"C Db E F#\") or a set class's name "
                              "(\"4-Z15\"), not " +
                              platform::QuotedName(text) + ": " + e.what() + ".");
    }
}

} // namespace

// The one way in for a set from Python, tried in order: text, a SetClass object, then a sequence
// of integers. An object yields the set it was found for, or its prime form by its own rule if it
// has none.
PitchClassSet SetOf(const py::handle& set)
{
    if (py::isinstance<py::str>(set))
        return SetOfText(set.cast<std::string>());
    if (py::isinstance<SetClassObject>(set))
        return set.cast<const SetClassObject&>().Set();
    // The cast fails for anything but a sequence of integers that fit in 32 bits, for instance [0,
    // 1.5] or None. That is a wrong type, hence TypeError, where unreadable text gives ValueError.
    try {
        return PitchClassSet::Of(set.cast<std::vector<int32_t>>());
    } catch (const py::cast_error&) {
        throw py::type_error("A set is pitch classes (integers, or text such as \"0 1 4 6\") or a set class's "
                             "name, not " +
                             py::repr(set).cast<std::string>() + ".");
    }
}

// An object already knows its class, so it is taken directly and no set is looked up. The
// reference returned is to the class itself, not to a part of the Python object, so it doesn't
// depend on given staying alive.
const SetClass& ClassOfGiven(const py::handle& given)
{
    if (py::isinstance<SetClassObject>(given))
        return *given.cast<const SetClassObject&>().c;
    return theory::ClassOf(SetOf(given));
}

// Keeps the address of setClass, so pass a class of the table, not a local copy. The rule is left
// at its default, Forte's.
py::object SetClassOf(const SetClass& setClass) { return py::cast(SetClassObject{&setClass, std::nullopt}); }

void BindSets(py::module_& m)
{
    // No constructor is bound, so Python gets these objects only from functions that fill in c.
    // All properties are read-only and computed at each access, which also keeps an object's hash
    // fixed for its life.
    py::class_<SetClassObject>(m, "SetClass", R"(A set class: the pitch-class sets that transpose or invert to each other, with what a set-class
table gives of it, as rsd set gives it.

Its prime form is the set of it on 0 of least span; among those Forte's rule takes the one packed
most to the bottom, Rahn's the one packed most to the top (they differ for 5-20, 6-Z29, 6-31, 7-Z18,
7-20 and 8-26). set_class() gives the class of a set, with that set and its normal form;
set_classes() the table. as_dict() equals what rsd set --json prints. Two are equal when they are
the same class.)")
        .def_property_readonly(
            "forte_name", [](const SetClassObject& x) { return std::string(x.c->name); },
            "Forte's name, \"4-Z15\" (beyond his table: 0-1, 1-1, 2-1..2-6, 10-1..10-6, 11-1, 12-1).")
        .def_property_readonly(
            "cardinality", [](const SetClassObject& x) { return x.c->cardinality; }, "How many pitch classes, 0..12.")
        .def_property_readonly(
            "number", [](const SetClassObject& x) { return x.c->number; }, "Its number within its cardinality, from 1.")
        .def_property_readonly(
            "prime_form", [](const SetClassObject& x) { return Classes(x.Prime()); }, "The prime form by its rule.")
        .def_property_readonly(
            "forte_prime_form", [](const SetClassObject& x) { return Classes(x.c->primeForm); },
            "The prime form by Forte's rule.")
        .def_property_readonly(
            "rahn_prime_form", [](const SetClassObject& x) { return Classes(x.c->rahnPrimeForm); },
            "The prime form by Rahn's rule.")
        .def_property_readonly(
            "interval_vector", [](const SetClassObject& x) { return Numbers(x.c->intervalVector); },
            "How many pairs of its classes lie 1, 2, ... 6 semitones apart.")
        .def_property_readonly(
            "z_partner", [](const SetClassObject& x) { return Related(x.c->zPartner, x.rule); },
            "The other class with the same interval vector (Forte's Z-relation), or None.")
        .def_property_readonly(
            "complement", [](const SetClassObject& x) { return Related(x.c->complement, x.rule); },
            "The class of the classes its sets lack.")
        .def_property_readonly(
            "m5_partner", [](const SetClassObject& x) { return Related(x.c->m5Partner, x.rule); },
            "The class of its sets multiplied by 5 (M5), often itself.")
        .def_property_readonly(
            "transpositions", [](const SetClassObject& x) { return x.c->transpositions; },
            "How many of T0..T11 map a set of it onto itself (T0 always does).")
        .def_property_readonly(
            "inversions", [](const SetClassObject& x) { return x.c->inversions; },
            "How many of T0I..T11I map a set of it onto itself.")
        .def_property_readonly(
            "contains", [](const SetClassObject& x) { return RelatedList(theory::ContainedClasses(*x.c), x.rule); },
            "The classes of 2 to 10 pitch classes its sets properly contain.")
        .def_property_readonly(
            "contained_in",
            [](const SetClassObject& x) { return RelatedList(theory::ContainingClasses(*x.c), x.rule); },
            "The classes of 2 to 10 pitch classes whose sets properly contain its sets.")
        .def_property_readonly(
            "rule", [](const SetClassObject& x) { return RuleName(x.rule); },
            "The rule its prime and normal forms follow: \"forte\" or \"rahn\".")
        .def_property_readonly(
            "set", [](const SetClassObject& x) { return Classes(x.Set()); },
            "The set it was found for, upwards from 0 (its prime form, for a class of the table).")
        .def_property_readonly(
            "normal_form", [](const SetClassObject& x) { return Numbers(theory::NormalForm(x.Set(), x.rule)); },
            "The set's own classes in the rotation of least span, packed by the rule.")
        .def("as_dict", &SetClassDict,
             "Every field, as a dict equal to what rsd set --json prints (of a set), or to its entry of rsd set "
             "--table --json (of a class of the table).")
        .def("__eq__",
             [](const SetClassObject& a, const py::object& b) -> py::object {
                 // NotImplemented rather than an error lets Python ask the other operand and then
                 // fall back to identity, so comparing with a string, say, gives False.
                 if (!py::isinstance<SetClassObject>(b))
                     return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 // Given set and rule are left out, so set_class([0, 4, 7]) equals set_class([2,
                 // 6, 9]). The hash uses only the class's index for the same reason: equal objects
                 // must hash alike.
                 return py::bool_(*a.c == *b.cast<const SetClassObject&>().c);
             })
        .def("__hash__", [](const SetClassObject& x) { return x.c->index; })
        .def("__str__", [](const SetClassObject& x) { return std::string(x.c->name); })
        .def("__repr__", [](const SetClassObject& x) {
            std::string set;
            for (const int32_t c : x.Set())
                set += (set.empty() ? "" : ", ") + std::to_string(c);
            return "<SetClass " + std::string(x.c->name) + " of [" + set + "]>";
        });

    m.def(
        "set_class",
        [](const py::object& set, const std::string& rule) {
            // Converted before the rule is looked at, so when both arguments are bad the error is
            // about the set. If a SetClass object is passed, only its set is taken; the rule comes
            // from this call's argument.
            const PitchClassSet s = SetOf(set);
            return SetClassObject{&theory::ClassOf(s), s, RuleOf(rule)};
        },
        py::arg("set"), py::kw_only(), py::arg("rule") = "forte",
        R"(The set class of a pitch-class set, with every field of rsd set: pitch classes as numbers
(any integers, each taken mod 12, repeats once: [0, 1, 4, 6]) or as text ("0 1 4 6", "C Db E F#"),
or a set class's name ("4-Z15", its prime form then). rule="rahn" gives the prime and normal forms
by Rahn's rule. ValueError for text that names no pitch class.)");
    m.def(
        "set_classes",
        [](const std::optional<int32_t>& cardinality, const std::string& rule) {
            // Both ends are allowed: 0 is the empty set's class and 12 the whole aggregate's.
            // Without this check, 13 would quietly give an empty list.
            if (cardinality && (*cardinality < 0 || *cardinality > 12))
                throw py::value_error("cardinality must be from 0 to 12, not " + std::to_string(*cardinality) + ".");
            const PrimeRule r = RuleOf(rule);
            py::list table;
            // Has to loop by reference, as the address of c is stored in each object; a copy's
            // address would dangle after its turn.
            for (const SetClass& c : theory::AllSetClasses())
                if (!cardinality || c.cardinality == *cardinality)
                    table.append(SetClassObject{&c, std::nullopt, r});
            return table;
        },
        py::arg("cardinality") = py::none(), py::kw_only(), py::arg("rule") = "forte",
        R"(The table of set classes, as rsd set --table gives it: all 224 of 0 to 12 pitch classes by
cardinality and number (the 208 of 3 to 9 in Forte's order among them), or those of one
cardinality.)");
}

} // namespace python
