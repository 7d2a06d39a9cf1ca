# bash completion for stashpad: its verbs, their words, and the numbers of
# the clips of the Stashpad running on this display.

_stashpad_clip_numbers() {
    stashpad list 2>/dev/null | sed -n 's/^..(\([0-9]*\)).*/\1/p'
}

_stashpad() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local verbs="list get set select new name erase destroy undo mode pause resume status
        save show hide toggle pick history quit --help --version"
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$verbs" -- "$cur")
        return
    fi
    ((COMP_CWORD == 2)) || return
    local words=""
    case ${COMP_WORDS[1]} in
        list) words="--null" ;;
        mode) words="sliding fixed append rotate next" ;;
        pause) words="toggle" ;;
        history) words="clear --window --null --limit" ;;
        select) words="next prev $(_stashpad_clip_numbers)" ;;
        get | set | name | erase | destroy) words=$(_stashpad_clip_numbers) ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}

complete -F _stashpad stashpad
