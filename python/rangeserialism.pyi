"""Twelve-tone rows and serial operations on musical phrases (type stubs).

Pitches are the component's: MIDI note number + 1 (61 sounds C4); 0 is a rest.
"""

from dataclasses import dataclass, field
from fractions import Fraction
from os import PathLike
from types import TracebackType
from typing import Iterable, Iterator, Literal, Sequence, overload

_Path = str | bytes | PathLike[str] | PathLike[bytes]
_Labels = Literal["given", "c"]
_Spelling = Literal["sharps", "flats", "auto"]
_Chord = Literal["highest", "lowest"]
_Note = tuple[int, int, int]

__version__: str
DEFAULT_SOUNDFONT: str

class FileFormatError(OSError, ValueError):
    """A file was read but does not hold what its format requires."""

def seed(seed: int) -> None:
    """Seeds the one random source the random operations draw on."""

# ---- Set classes.

_Rule = Literal["forte", "rahn"]
_Set = Sequence[int] | str

class SetClass:
    """A set class, with what a set-class table gives of it, as rsd set gives it."""
    @property
    def forte_name(self) -> str: ...
    @property
    def cardinality(self) -> int: ...
    @property
    def number(self) -> int: ...
    @property
    def prime_form(self) -> list[int]: ...
    @property
    def forte_prime_form(self) -> list[int]: ...
    @property
    def rahn_prime_form(self) -> list[int]: ...
    @property
    def interval_vector(self) -> list[int]: ...
    @property
    def z_partner(self) -> SetClass | None: ...
    @property
    def complement(self) -> SetClass: ...
    @property
    def m5_partner(self) -> SetClass: ...
    @property
    def transpositions(self) -> int: ...
    @property
    def inversions(self) -> int: ...
    @property
    def contains(self) -> list[SetClass]: ...
    @property
    def contained_in(self) -> list[SetClass]: ...
    @property
    def rule(self) -> str: ...
    @property
    def set(self) -> list[int]: ...
    @property
    def normal_form(self) -> list[int]: ...
    def as_dict(self) -> dict[str, object]:
        """Every field, as a dict equal to what rsd set --json prints."""
    def __hash__(self) -> int: ...

def set_class(set: _Set | SetClass, *, rule: _Rule = "forte") -> SetClass:
    """The set class of a pitch-class set, with every field of rsd set."""

def set_classes(cardinality: int | None = None, *, rule: _Rule = "forte") -> list[SetClass]:
    """The table of set classes, as rsd set --table gives it."""

# ---- Rows.

class Segment:
    """One discrete segment of a row: a trichord, tetrachord or hexachord."""
    @property
    def classes(self) -> list[int]: ...
    @property
    def forte_name(self) -> str: ...
    @property
    def prime_form(self) -> list[int]: ...
    @property
    def set_class(self) -> SetClass: ...
    def as_dict(self) -> dict[str, object]: ...

class Analysis:
    """What a twelve-tone row is analysed for, as rsd analyse gives it."""
    @property
    def row(self) -> Row: ...
    @property
    def names(self) -> list[str]: ...
    @property
    def labels(self) -> str: ...
    @property
    def intervals(self) -> list[int]: ...
    @property
    def all_interval(self) -> bool: ...
    @property
    def distinct_forms(self) -> int: ...
    @property
    def forms_equal_to_row(self) -> list[str]: ...
    @property
    def combinatorial_forms(self) -> list[str]: ...
    @property
    def semi_combinatorial(self) -> bool: ...
    @property
    def all_combinatorial(self) -> bool: ...
    @property
    def trichords(self) -> list[Segment]: ...
    @property
    def tetrachords(self) -> list[Segment]: ...
    @property
    def hexachords(self) -> list[Segment]: ...
    @property
    def derived_from_trichords(self) -> bool: ...
    @property
    def derived_from_tetrachords(self) -> bool: ...
    def as_dict(self) -> dict[str, object]:
        """Every field, as a dict equal to what rsd analyse --json prints."""

class Row:
    """A twelve-tone row: the pitch classes 0 (C) to 11 (B), each once, in order."""
    @overload
    def __init__(self, text: str) -> None: ...
    @overload
    def __init__(self, phrase: Phrase) -> None: ...
    @overload
    def __init__(self, numbers: Sequence[int]) -> None: ...
    @property
    def classes(self) -> list[int]: ...
    def names(self, *, flats: bool = False) -> list[str]: ...
    def form(self, label: str, *, labels: _Labels = "given") -> Row: ...
    def forms(self, *, labels: _Labels = "given") -> dict[str, Row]: ...
    def matrix(self) -> list[list[int]]: ...
    def matrix_html(self, *, labels: _Labels = "given", numbers: bool = False, flats: bool = False) -> str: ...
    def _repr_html_(self) -> str: ...
    def analyse(self, *, labels: _Labels = "given", flats: bool = False) -> Analysis: ...
    def phrase(self, *, octave: int = 4, duration: int = 400, velocity: int = 100) -> Phrase: ...
    def __len__(self) -> int: ...
    def __getitem__(self, index: int) -> int: ...
    def __iter__(self) -> Iterator[int]: ...
    def __hash__(self) -> int: ...

# ---- The search of every row.

_Class = str | Sequence[int] | SetClass
_Classes = str | Sequence[int] | SetClass | Iterable[str | Sequence[int] | SetClass]
_Intervals = int | str | Iterable[int]

class RowSearch(Iterator[Row]):
    """The rows a search finds, as a generator, each as it is found, in ascending order."""
    def __iter__(self) -> RowSearch: ...
    def __next__(self) -> Row: ...
    def close(self) -> None: ...
    def __enter__(self) -> RowSearch: ...
    def __exit__(
        self, kind: type[BaseException] | None, value: BaseException | None, traceback: TracebackType | None
    ) -> bool: ...

@overload
def search(
    *,
    all_interval: bool = False,
    combinatorial: Literal["semi", "all"] | None = None,
    combinatorial_with: str | Iterable[str] | None = None,
    trichords: _Classes | None = None,
    tetrachords: _Classes | None = None,
    hexachords: _Classes | None = None,
    derived: _Class | None = None,
    invariant: Literal["r", "ri"] | None = None,
    begins: str | Sequence[int] | None = None,
    contains: str | Sequence[int] | Iterable[str | Sequence[int]] | None = None,
    no_intervals: _Intervals | None = None,
    intervals: _Intervals | None = None,
    intervals_at: dict[int, str | Sequence[int]] | Iterable[tuple[int, str | Sequence[int]]] | None = None,
    classes: Literal["t", "ti", "tri", "trim"] = "tri",
    every_row: bool = False,
    count: Literal[False] = False,
    threads: int | None = None,
) -> RowSearch: ...
@overload
def search(
    *,
    all_interval: bool = False,
    combinatorial: Literal["semi", "all"] | None = None,
    combinatorial_with: str | Iterable[str] | None = None,
    trichords: _Classes | None = None,
    tetrachords: _Classes | None = None,
    hexachords: _Classes | None = None,
    derived: _Class | None = None,
    invariant: Literal["r", "ri"] | None = None,
    begins: str | Sequence[int] | None = None,
    contains: str | Sequence[int] | Iterable[str | Sequence[int]] | None = None,
    no_intervals: _Intervals | None = None,
    intervals: _Intervals | None = None,
    intervals_at: dict[int, str | Sequence[int]] | Iterable[tuple[int, str | Sequence[int]]] | None = None,
    classes: Literal["t", "ti", "tri", "trim"] = "tri",
    every_row: bool = False,
    count: Literal[True],
    threads: int | None = None,
) -> int: ...

# ---- Phrases.

class Phrase:
    """One musical phrase: a pitch, a duration in milliseconds and a velocity per slot."""
    @overload
    def __init__(self) -> None: ...
    @overload
    def __init__(self, notes: Iterable[_Note]) -> None: ...
    @overload
    def __init__(
        self, *, pitches: Sequence[int], durations: Sequence[int] | None = None, velocities: Sequence[int] | None = None
    ) -> None: ...
    notes: list[_Note]
    pitches: list[int]
    durations: list[int]
    velocities: list[int]
    channel: int
    program: int
    name: str
    def __len__(self) -> int: ...
    def __getitem__(self, index: int) -> _Note: ...
    def __iter__(self) -> Iterator[_Note]: ...
    def copy(self) -> Phrase: ...
    # Reordering.
    def reverse(self, *, pitches: bool = True, durations: bool = True, velocities: bool = True) -> None: ...
    def rotate_left(self, count: int) -> None: ...
    def rotate_right(self, count: int) -> None: ...
    def shuffle(
        self,
        probability: float = 1.0,
        *,
        pitches: bool = True,
        durations: bool = True,
        velocities: bool = True,
        independent: bool = False,
        seed: int | None = None,
    ) -> None: ...
    # Intervals and tempo.
    def invert(self, low: int, high: int) -> None: ...
    def transpose(self, semitones: int) -> None: ...
    def scale_tempo(self, percent: int) -> None: ...
    # Random variation and rows.
    def vary_pitches(self, up: int, down: int, probability: float, *, seed: int | None = None) -> None: ...
    def vary_durations(self, up: int, down: int, probability: float, *, seed: int | None = None) -> None: ...
    def vary_velocities(self, up: int, down: int, probability: float, *, seed: int | None = None) -> None: ...
    def random_pitches(self, low: int, high: int, *, seed: int | None = None) -> None: ...
    def random_durations(self, low: int, high: int, step: int, *, seed: int | None = None) -> None: ...
    def random_velocities(self, low: int, high: int, *, seed: int | None = None) -> None: ...
    def make_row(self, octave: int, *, seed: int | None = None) -> None: ...
    def make_spread_row(self, *, seed: int | None = None) -> None: ...
    # Files.
    @staticmethod
    def load(
        path: _Path,
        *,
        format: Literal["tnd", "mid", "musicxml", "mxl"] | None = None,
        track: int | None = None,
        channel: int | None = None,
        chord: _Chord = "highest",
        part: int | None = None,
        voice: int | None = None,
    ) -> Phrase: ...
    def save(
        self,
        path: _Path,
        *,
        format: Literal["tnd", "mid"] | None = None,
        time_signature: str | None = None,
        bpm: int | None = None,
    ) -> None: ...
    def export(
        self,
        path: _Path,
        *,
        format: Literal["musicxml", "ly"] | None = None,
        bpm: int | None = None,
        time_signature: str | None = None,
        spelling: _Spelling = "sharps",
        title: str | None = None,
    ) -> None: ...
    def musicxml(
        self, *, bpm: int | None = None, time_signature: str | None = None, spelling: _Spelling = "sharps",
        title: str | None = None,
    ) -> str: ...
    def lilypond(
        self, *, bpm: int | None = None, time_signature: str | None = None, spelling: _Spelling = "sharps",
        title: str | None = None,
    ) -> str: ...
    # Scores.
    def score(self, *, bpm: float | None = None, time_signature: str | None = None) -> Score: ...
    @staticmethod
    def from_score(score: Score, *, part: int = 0, voice: int = 0, chord: _Chord = "highest") -> Phrase: ...
    # Sound.
    @overload
    def render(
        self, path: None = None, *, transpose: int = 0, tempo: int = 100, repeats: int = 0,
        soundfont: _Path = ...,
    ) -> bytes: ...
    @overload
    def render(
        self, path: _Path, *, transpose: int = 0, tempo: int = 100, repeats: int = 0, soundfont: _Path = ...
    ) -> None: ...
    def messages(self, *, transpose: int = 0, tempo: int = 100, repeats: int = 0) -> list[tuple[float, bytes]]: ...
    def play(
        self, output: int = 0, *, transpose: int = 0, tempo: int = 100, repeats: int = 0, block: bool = True
    ) -> Playback: ...
    # Pictures.
    def piano_roll(self, *, title: str | None = None) -> str: ...
    def _repr_svg_(self) -> str: ...
    def score_svg(self, *, title: str | None = None) -> str: ...

# ---- Playback and outputs.

class Playback:
    """A phrase or a score playing on a MIDI output, as Phrase.play() or Score.play() started it."""
    @property
    def output(self) -> int: ...
    @property
    def playing(self) -> bool: ...
    @property
    def slot(self) -> int | None: ...
    @property
    def line(self) -> int | None: ...
    @property
    def problem(self) -> str: ...
    def stop(self) -> None: ...
    def wait(self, timeout: float | None = None) -> bool: ...
    def __enter__(self) -> Playback: ...
    def __exit__(
        self, kind: type[BaseException] | None, value: BaseException | None, traceback: TracebackType | None
    ) -> bool: ...

def outputs() -> list[tuple[int, str]]:
    """The MIDI outputs a phrase can play on, as (number, name)."""

def stop() -> None:
    """Stops every playback."""

class RecordingOutputs:
    """Outputs that keep every message they are sent, in place of the system's while the block runs."""
    def __init__(self, count: int = 1) -> None: ...
    def __enter__(self) -> RecordingOutputs: ...
    def __exit__(
        self, kind: type[BaseException] | None, value: BaseException | None, traceback: TracebackType | None
    ) -> bool: ...
    def messages(self, output: int = 0) -> list[tuple[float, float, bytes]]: ...
    def open_ports(self, output: int = 0) -> int: ...

# ---- Scores, in whole notes from the start.

@dataclass
class Note:
    key: int = 60
    spelled: tuple[int, int] | None = None
    velocity: int = 80
    tie_to_next: bool = False
    accent: bool = False

@dataclass
class Tuplet:
    actual: int = 3
    normal: int = 2
    start: bool = False
    stop: bool = False

@dataclass
class Event:
    onset: Fraction = ...
    duration: Fraction = ...
    notes: list[Note] = field(default_factory=list)
    staff: int = 1
    tuplet: Tuplet | None = None
    grace_value: Fraction = ...

@dataclass
class Voice:
    events: list[Event] = field(default_factory=list)

@dataclass
class Dynamic:
    at: Fraction = ...
    staff: int = 1
    mark: str = ""

@dataclass
class Part:
    name: str = ""
    program: int = 0
    channel: int = 0
    staves: int = 1
    voices: list[Voice] = field(default_factory=list)
    dynamics: list[Dynamic] = field(default_factory=list)

@dataclass
class Tempo:
    at: Fraction = ...
    quarters_per_minute: float = 120.0

@dataclass
class Meter:
    at: Fraction = ...
    beats: int = 4
    unit: int = 4

@dataclass
class Key:
    at: Fraction = ...
    fifths: int = 0
    minor: bool = False

@dataclass
class Score:
    title: str = ""
    composer: str = ""
    pickup: Fraction = ...
    tempi: list[Tempo] = field(default_factory=list)
    meters: list[Meter] = field(default_factory=list)
    keys: list[Key] = field(default_factory=list)
    parts: list[Part] = field(default_factory=list)
    end: Fraction = ...
    @overload
    def render(
        self, path: None = None, *, transpose: int = 0, tempo: int = 100, repeats: int = 0, soundfont: _Path = ...
    ) -> bytes: ...
    @overload
    def render(
        self, path: _Path, *, transpose: int = 0, tempo: int = 100, repeats: int = 0, soundfont: _Path = ...
    ) -> None: ...
    def messages(self, *, transpose: int = 0, tempo: int = 100, repeats: int = 0) -> list[tuple[float, bytes]]: ...
    def play(
        self, output: int = 0, *, transpose: int = 0, tempo: int = 100, repeats: int = 0, block: bool = True
    ) -> Playback: ...

def read_score(path: _Path, *, format: Literal["musicxml", "mxl", "mid"] | None = None) -> Score:
    """The score a file holds (MusicXML, compressed MusicXML, a Standard MIDI File)."""

@overload
def write_score(
    score: Score, path: None = None, *, format: Literal["musicxml", "ly", "mid"], spelling: _Spelling = "sharps"
) -> bytes: ...
@overload
def write_score(
    score: Score, path: _Path, *, format: Literal["musicxml", "ly", "mid"] | None = None, spelling: _Spelling = "sharps"
) -> None: ...

# ---- A row in a score: rsd find.

@dataclass
class Place:
    bar: int = 1
    beat: str = "1"

@dataclass
class StatementNote:
    part: int = 1
    voice: int = 1
    note: int = 1
    key: int = 60
    bar: int = 1
    beat: str = "1"
    order: int = 1

@dataclass
class Statement:
    forms: list[str] = field(default_factory=list)
    scope: Literal["voice", "voices", "parts"] = "voice"
    part: int | None = 1
    voice: int | None = 1
    first: Place = field(default_factory=Place)
    last: Place = field(default_factory=Place)
    elided_with: int | None = None
    shared_notes: int = 0
    notes: list[StatementNote] = field(default_factory=list)

def find(
    row: Row | str | Phrase | Sequence[int],
    score: Score | _Path,
    *,
    labels: _Labels = "given",
    multiplied: bool = False,
    across: Literal["voices", "parts"] | None = None,
) -> list[Statement]:
    """Every statement of the row's forms in the score, in order of time, as rsd find --json gives them."""
