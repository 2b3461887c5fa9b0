// Keeps orvex_gui a valid library while it has no units of its own.
