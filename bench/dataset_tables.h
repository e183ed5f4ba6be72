/*
 * Builds table definitions out of small field records for a session to create, and picks a rank
 * from benchmark latencies, with no state kept between calls.
 */
#pragma once
// The parking tables the dataset benchmarks write, cut to the fields they
// use, and the percentile of a set of timings.
#include <algorithm>
#include <string>
#include <vector>

#include "suite/data/field_types.h"

namespace benchdata {

using namespace suite::data;

inline FieldDef F(const std::string& name, FieldType t, int size = 0) {
    FieldDef f;
    f.Name = name;
    f.Type = t;
    f.Size = size;
    return f;
}

// The server benchmark's hand-written INSERT names these columns too, so a rename here must be
// made there.
inline TableDef Movimento(const std::string& name) {
    TableDef t;
    t.Name = name;
    t.Fields = {F("Codigo", FieldType::AutoInc), F("Veiculo", FieldType::String, 8), F("Cliente", FieldType::Long),
                F("DataEnt", FieldType::Date),   F("HoraEnt", FieldType::Time),      F("Valor", FieldType::Money),
                F("Finalizado", FieldType::Logical), F("Flag", FieldType::String, 12)};
    t.Indexes = {{"iPlaca", {"Veiculo"}}, {"iData", {"DataEnt", "HoraEnt"}}};
    return t;
}

// That benchmark's raw UPDATE finds the single row by Codigo = 1, which relies on the automatic
// numbering.
inline TableDef Caixa() {
    TableDef t;
    t.Name = "Caixa";
    t.Fields = {F("Codigo", FieldType::AutoInc), F("Cliente", FieldType::Long), F("ValorVenda", FieldType::Money),
                F("Tipo", FieldType::String, 9)};
    return t;
}

// Takes a copy, so sorting leaves the caller's timings in order.
inline double Percentile(std::vector<double> v, double p) {
    // With no values, size() - 1 would wrap around.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Rounds to the nearest rank without interpolating: 200 timings at p = 0.99 give 197.51, hence
    // index 197.
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace benchdata
