import { useEffect } from "react";
import { startInterfaceTelemetry } from "../telemetry/telemetry";

export function App() {
  useEffect(() => {
    void startInterfaceTelemetry();
  }, []);
  return <div className="app-root">Ostrel</div>;
}
