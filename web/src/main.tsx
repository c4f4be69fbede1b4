import { render } from "solid-js/web";
import { BootScreen } from "./boot/BootScreen";
import "./boot/boot.css";

const root = document.getElementById("root");
if (!root) throw new Error("missing #root");
render(() => <BootScreen />, root);
